// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { bigRegistry } from '../../../../tools/bigRegistry';
import { validateRegistry } from '@civora/documents';
import { builtinRegistry, loadStoredRegistry } from '../registry';
import { RegistryWork } from '../pageWork';
import { decodeRegistry, encodeRegistry } from './codec';
import { tenantEntry } from '../../../../testing/web/builders';
import { memoryStore } from '../../../../testing/web/stores';

const loadRegistry = (store: Storage) =>
  loadStoredRegistry(
    builtinRegistry,
    { text: store.getItem('civora.registry') },
    new RegistryWork(null),
    store,
  );
const readBack = (text: string) => validateRegistry(decodeRegistry(JSON.parse(text)));

describe('stored registry encoding', () => {
  it('reads the national registry back exactly, in Latin-1 text within 40 % of the quota', () => {
    const registry = validateRegistry(bigRegistry());
    expect(registry).toHaveLength(36_224);
    const text = encodeRegistry(registry);
    expect(readBack(text)).toEqual(registry);
    expect(text).not.toMatch(/[\u0100-\uffff]/);
    // The web view allows about 5,000,000 one-byte characters per origin.
    expect(text.length).toBeLessThanOrEqual(2_000_000);
    expect(JSON.stringify(registry).length).toBeGreaterThan(5_000_000);
  }, 120_000);

  it('reads back every kind of field exactly', () => {
    const registry = validateRegistry([
      tenantEntry('golbey', {
        name: 'Golbey œuvre “ici” 🏛️ \\ "x"',
        epci: 'ca-epinal',
        portal: 'https://demarches.example/golbey',
        logo: 'https://cdn.example/golbey.png',
      }),
      tenantEntry('nancy', { site: 'HTTPS://Mairie.example/accueil' }),
      tenantEntry('epinal', { site: 'https://www.epinal.fr/', epci: 'ca-epinal' }),
      tenantEntry('ca-epinal', {
        type: 'epci',
        site: 'https://agglo.example/',
        logo: 'https://l/',
      }),
      tenantEntry('vittel', { site: 'https://www.vittel.fr/', name: '  Vittel ' }),
    ]);
    const text = encodeRegistry(registry);
    expect(readBack(text)).toEqual(registry);
    expect(text).not.toMatch(/[\u0100-\uffff]/);
    // The two sites of the form www.<slug>.fr share one pattern.
    expect(JSON.parse(text).sitePatterns).toEqual([
      ['https://', '.example/'],
      ['https://www.', '.fr/'],
    ]);
  });

  it('reads the empty registry back', () => {
    expect(readBack(encodeRegistry([]))).toEqual([]);
  });

  it('still loads a copy stored as a plain list', async () => {
    const plain = [
      tenantEntry('epinal', { epci: 'ca-epinal' }),
      tenantEntry('ca-epinal', { type: 'epci' }),
    ];
    const store = memoryStore({ 'civora.registry': JSON.stringify(plain) });
    expect(await loadRegistry(store)).toEqual({ registry: plain, stored: true });
  });

  it('drops a damaged entry alone, and an unknown form whole', async () => {
    const columns = JSON.parse(
      encodeRegistry([
        tenantEntry('a'),
        tenantEntry('b', { epci: 'e' }),
        tenantEntry('e', { type: 'epci' }),
      ]),
    );
    columns.epci[1] = 9;
    columns.site[0] = 7;
    expect(readBack(JSON.stringify(columns)).map((e) => e.slug)).toEqual(['e']);

    const store = memoryStore({ 'civora.registry': JSON.stringify({ ...columns, format: 'x' }) });
    expect(await loadRegistry(store)).toMatchObject({
      registry: [{ slug: 'demo-collectivite' }],
      stored: false,
    });
  });
});
