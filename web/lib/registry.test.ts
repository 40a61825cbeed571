import { describe, expect, it } from 'vitest';
import { tenantEntry } from '../../testing/web/builders';
import { fakeFetch, jsonResponse, type FetchAnswer } from '../../testing/web/fakeFetch';
import { brokenStore, memoryStore } from '../../testing/web/stores';
import { builtinRegistry, loadRegistry, refreshRegistry } from './registry';
import type { LocalStore } from './store';

const commune = tenantEntry('epinal', { name: 'Épinal' });
const epci = tenantEntry('ca-epinal', {
  name: 'Agglo',
  type: 'epci',
  site: 'https://agglo.example/',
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
    const web = fakeFetch({ otherwise: jsonResponse([commune, { ...commune }, 5]) });
    const list = await refreshRegistry(url, web.fetchFn, store);
    expect(list?.map((e) => e.slug)).toEqual(['epinal']);
    expect(web.calls).toEqual([{ url, init: { cache: 'no-cache', credentials: 'omit' } }]);
    expect(loadRegistry(builtinRegistry, store).registry).toEqual(list);
  });

  it.each<[string, FetchAnswer]>([
    ['status 503', new Response('[]', { status: 503 })],
    ['a body that is not JSON', new Response('oops')],
    ['an object', new Response('{"items": []}')],
    ['a network failure', 'offline'],
    ['an empty list', new Response('[]')],
    [
      'a list with no valid entry',
      jsonResponse([{ ...commune, site: 'http://epinal.example/' }, 5]),
    ],
  ])('gives null and leaves the stored copy on %s', async (_, answer) => {
    const copy = JSON.stringify([commune]);
    const store = memoryStore({ 'civora.registry': copy });
    expect(await refreshRegistry(url, fakeFetch({ otherwise: answer }).fetchFn, store)).toBeNull();
    expect([...store.data]).toEqual([['civora.registry', copy]]);
  });

  it('still returns the list when storing it fails', async () => {
    const store = memoryStore({}, { failWrites: true });
    const { fetchFn } = fakeFetch({ otherwise: jsonResponse([commune]) });
    expect(await refreshRegistry(url, fetchFn, store)).toHaveLength(1);
  });

  it('writes nothing when the stored copy is already the list received', async () => {
    const { fetchFn } = fakeFetch({ otherwise: jsonResponse([commune]) });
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
    const { fetchFn } = fakeFetch({ otherwise: jsonResponse(many) });
    expect(await refreshRegistry(url, fetchFn, store)).toHaveLength(20);
    expect(store.getItem('civora.registry')).toBe(previous);
    expect(loadRegistry(builtinRegistry, store).registry.map((e) => e.slug)).toEqual(['ca-epinal']);
  });
});
