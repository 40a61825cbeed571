// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { bigRegistry } from '../../tools/bigRegistry';
import { type Collectivite, validateRegistry } from '@civora/documents';
import { builtinRegistry, loadRegistry } from './registry';
import { decodeRegistry, encodeRegistry } from './registryCodec';
import { memoryStore } from '../../testing/web/stores';

const readBack = (text: string) => validateRegistry(decodeRegistry(JSON.parse(text)));

function entry(slug: string, more: Partial<Collectivite> = {}): Collectivite {
  return {
    slug,
    name: slug,
    type: 'commune',
    epci: null,
    site: `https://${slug}.example/`,
    portal: null,
    logo: null,
    ...more,
  };
}

describe('stored registry encoding', () => {
  it('reads the national registry back exactly, in Latin-1 text within 40 % of the quota', () => {
    const registry = validateRegistry(bigRegistry());
    expect(registry).toHaveLength(36_224);
    const text = encodeRegistry(registry);
    expect(readBack(text)).toEqual(registry);
    expect(text).toMatch(/^[\u0000-\u00ff]*$/);
    // The web view allows about 5,000,000 one-byte characters per origin.
    expect(text.length).toBeLessThanOrEqual(2_000_000);
    expect(JSON.stringify(registry).length).toBeGreaterThan(5_000_000);
  }, 120_000);

  it('reads back every kind of field exactly', () => {
    const registry = validateRegistry([
      entry('golbey', {
        name: 'Golbey œuvre “ici” 🏛️ \\ "x"',
        epci: 'ca-epinal',
        portal: 'https://demarches.example/golbey',
        logo: 'https://cdn.example/golbey.png',
      }),
      entry('nancy', { site: 'HTTPS://Mairie.example/accueil' }),
      entry('epinal', { site: 'https://www.epinal.fr/', epci: 'ca-epinal' }),
      entry('ca-epinal', { type: 'epci', site: 'https://agglo.example/', logo: 'https://l/' }),
      entry('vittel', { site: 'https://www.vittel.fr/', name: '  Vittel ' }),
    ]);
    const text = encodeRegistry(registry);
    expect(readBack(text)).toEqual(registry);
    expect(text).toMatch(/^[\u0000-\u00ff]*$/);
    // The two sites of the form www.<slug>.fr share one pattern.
    expect(JSON.parse(text).sitePatterns).toEqual([
      ['https://', '.example/'],
      ['https://www.', '.fr/'],
    ]);
  });

  it('reads the empty registry back', () => {
    expect(readBack(encodeRegistry([]))).toEqual([]);
  });

  it('still loads a copy stored as a plain list', () => {
    const plain = [entry('epinal', { epci: 'ca-epinal' }), entry('ca-epinal', { type: 'epci' })];
    const store = memoryStore({ 'civora.registry': JSON.stringify(plain) });
    expect(loadRegistry(builtinRegistry, store)).toEqual({ registry: plain, stored: true });
  });

  it('drops a damaged entry alone, and an unknown form whole', () => {
    const columns = JSON.parse(
      encodeRegistry([entry('a'), entry('b', { epci: 'e' }), entry('e', { type: 'epci' })]),
    );
    columns.epci[1] = 9;
    columns.site[0] = 7;
    expect(readBack(JSON.stringify(columns)).map((e) => e.slug)).toEqual(['e']);

    const store = memoryStore({ 'civora.registry': JSON.stringify({ ...columns, format: 'x' }) });
    expect(loadRegistry(builtinRegistry, store)).toMatchObject({
      registry: [{ slug: 'demo-collectivite' }],
      stored: false,
    });
  });
});
