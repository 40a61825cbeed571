import { describe, expect, it } from 'vitest';
import type { LocalStore } from './store';
import {
  builtinRegistry,
  isHttpsUrl,
  loadRegistry,
  refreshRegistry,
  RegistryError,
  validateCollectivite,
  validateRegistry,
} from './registry';
import { brokenStore, memoryStore } from './testStores';

const commune = {
  slug: 'epinal',
  name: 'Épinal',
  type: 'commune',
  site: 'https://epinal.example/',
};
const epci = { slug: 'ca-epinal', name: 'Agglo', type: 'epci', site: 'https://agglo.example/' };

describe('isHttpsUrl', () => {
  it.each([
    ['https://a.example/', true],
    ['HTTPS://A.example/x', true],
    ['http://a.example/', false],
    ['//a.example/', false],
    ['/app/registry.json', false],
    ['https://', false],
    [42, false],
    [null, false],
  ])('%s → %s', (value, expected) => {
    expect(isHttpsUrl(value)).toBe(expected);
  });
});

describe('validateCollectivite', () => {
  it.each<[string, unknown]>([
    ['not an object', 'epinal'],
    ['a list', [commune]],
    ['a slug with upper case', { ...commune, slug: 'Epinal' }],
    ['a slug with a trailing hyphen', { ...commune, slug: 'epinal-' }],
    ['a slug with a double hyphen', { ...commune, slug: 'saint--die' }],
    ['a blank name', { ...commune, name: '   ' }],
    ['an unknown type', { ...commune, type: 'region' }],
    ['an http: site', { ...commune, site: 'http://epinal.example/' }],
    ['an http: portal', { ...commune, portal: 'http://portal.example/' }],
    ['a logo that is not a URL', { ...commune, logo: 'logo.png' }],
    ['an epci carrying an epci', { ...epci, epci: 'other' }],
    ['a commune whose epci is a number', { ...commune, epci: 3 }],
  ])('refuses %s', (_, value) => {
    expect(validateCollectivite(value)).toBeNull();
  });

  it('keeps the seven fields as written, absent optional ones as null, and nothing else', () => {
    expect(
      validateCollectivite({ ...commune, name: ' Épinal ', site: 'HTTPS://epinal.example', x: 1 }),
    ).toEqual({
      slug: 'epinal',
      name: ' Épinal ',
      type: 'commune',
      epci: null,
      site: 'HTTPS://epinal.example',
      portal: null,
      logo: null,
    });
  });
});

describe('validateRegistry', () => {
  it('raises RegistryError for a document that is not a list', () => {
    expect(() => validateRegistry({ items: [] })).toThrow(RegistryError);
  });

  it.each<[string, unknown[], Array<[string, string | null]>]>([
    [
      'first of two valid entries wins',
      [commune, { ...commune, name: 'Autre' }],
      [['epinal', null]],
    ],
    [
      'a refused entry does not reserve its slug',
      [
        { ...commune, site: 'http://x.example/' },
        { ...commune, name: 'Valide' },
      ],
      [['epinal', null]],
    ],
    [
      'link to an epci listed later survives',
      [{ ...commune, epci: 'ca-epinal' }, epci],
      [
        ['epinal', 'ca-epinal'],
        ['ca-epinal', null],
      ],
    ],
    [
      'link to a commune is dropped',
      [
        { ...commune, epci: 'golbey' },
        { ...commune, slug: 'golbey' },
      ],
      [
        ['epinal', null],
        ['golbey', null],
      ],
    ],
    ['link to an unknown slug is dropped', [{ ...commune, epci: 'nowhere' }], [['epinal', null]]],
    [
      'link to a slug whose only valid entry is a commune is dropped',
      [
        { ...epci, site: 'ftp://x' },
        { ...commune, epci: 'ca-epinal' },
        { ...commune, slug: 'ca-epinal' },
      ],
      [
        ['epinal', null],
        ['ca-epinal', null],
      ],
    ],
  ])('%s', (_, list, expected) => {
    expect(validateRegistry(list).map((e) => [e.slug, e.epci])).toEqual(expected);
  });

  it('never changes the list it is given', () => {
    const list = [{ ...commune, epci: 'nowhere' }];
    validateRegistry(list);
    expect(list[0]!.epci).toBe('nowhere');
  });
});

describe('loadRegistry', () => {
  it.each<[string, LocalStore | null, string[], boolean]>([
    ['no store', null, ['demo-collectivite'], false],
    ['nothing stored', memoryStore(), ['demo-collectivite'], false],
    [
      'text that is not JSON',
      memoryStore({ 'civora.registry': '{' }),
      ['demo-collectivite'],
      false,
    ],
    ['an object', memoryStore({ 'civora.registry': '{}' }), ['demo-collectivite'], false],
    ['an empty list', memoryStore({ 'civora.registry': '[]' }), [], true],
    [
      'a stored list',
      memoryStore({ 'civora.registry': JSON.stringify([epci]) }),
      ['ca-epinal'],
      true,
    ],
  ])('with %s', (_, store, slugs, stored) => {
    const start = loadRegistry(builtinRegistry, store);
    expect(start.registry.map((e) => e.slug)).toEqual(slugs);
    expect(start.stored).toBe(stored);
  });

  it('survives a store whose reads throw', () => {
    expect(loadRegistry(builtinRegistry, brokenStore)).toEqual({
      registry: [
        {
          slug: 'demo-collectivite',
          name: 'Démo Collectivité',
          type: 'commune',
          epci: null,
          site: 'https://demo.civora.fr/',
          portal: null,
          logo: null,
        },
      ],
      stored: false,
    });
  });
});

describe('refreshRegistry', () => {
  const url = 'https://registry.example/app/registry.json';

  it('asks without credentials, revalidating, and stores the validated list', async () => {
    const store = memoryStore();
    const calls: RequestInit[] = [];
    const fetchFn = (async (_: unknown, init: RequestInit) => {
      calls.push(init);
      return new Response(JSON.stringify([commune, { ...commune }, 5]));
    }) as typeof fetch;
    const list = await refreshRegistry(url, fetchFn, store);
    expect(list?.map((e) => e.slug)).toEqual(['epinal']);
    expect(calls).toEqual([{ cache: 'no-cache', credentials: 'omit' }]);
    expect(loadRegistry(builtinRegistry, store).registry).toEqual(list);
  });

  it.each<[string, () => Promise<Response>]>([
    ['status 503', async () => new Response('[]', { status: 503 })],
    ['a body that is not JSON', async () => new Response('oops')],
    ['an object', async () => new Response('{"items": []}')],
    ['a network failure', async () => Promise.reject(new TypeError('Failed to fetch'))],
    ['an empty list', async () => new Response('[]')],
    [
      'a list with no valid entry',
      async () => new Response(JSON.stringify([{ ...commune, site: 'http://epinal.example/' }, 5])),
    ],
  ])('gives null and leaves the stored copy on %s', async (_, answer) => {
    const copy = JSON.stringify([commune]);
    const store = memoryStore({ 'civora.registry': copy });
    expect(await refreshRegistry(url, answer as typeof fetch, store)).toBeNull();
    expect([...store.data]).toEqual([['civora.registry', copy]]);
  });

  it('still returns the list when storing it fails', async () => {
    const store = memoryStore({}, { failWrites: true });
    const fetchFn = (async () => new Response(JSON.stringify([commune]))) as typeof fetch;
    expect(await refreshRegistry(url, fetchFn, store)).toHaveLength(1);
  });

  it('writes nothing when the stored copy is already the list received', async () => {
    const fetchFn = (async () => new Response(JSON.stringify([commune]))) as typeof fetch;
    const store = memoryStore();
    await refreshRegistry(url, fetchFn, store);
    const writes: string[] = [];
    const watched = Object.assign(Object.create(store) as LocalStore, {
      setItem: (key: string) => void writes.push(key),
    });
    expect(await refreshRegistry(url, fetchFn, watched)).toHaveLength(1);
    expect(writes).toEqual([]);
  });

  it('keeps the previous stored copy when the new one does not fit', async () => {
    const previous = JSON.stringify([epci]);
    const store = memoryStore({ 'civora.registry': previous }, { maxLength: 400 });
    const many = Array.from({ length: 20 }, (_, i) => ({ ...commune, slug: `c${i}` }));
    const fetchFn = (async () => new Response(JSON.stringify(many))) as typeof fetch;
    expect(await refreshRegistry(url, fetchFn, store)).toHaveLength(20);
    expect(store.getItem('civora.registry')).toBe(previous);
    expect(loadRegistry(builtinRegistry, store).registry.map((e) => e.slug)).toEqual(['ca-epinal']);
  });
});
