import { describe, expect, it } from 'vitest';
import { tenantEntry } from '../../../testing/web/builders';
import { fakeFetch, jsonResponse, type FetchAnswer } from '../../../testing/web/fakeFetch';
import { brokenStore, memoryCopy, memoryStore } from '../../../testing/web/stores';
import {
  builtinRegistry,
  loadStoredRegistry,
  refreshRegistry,
  saveFollowedEntries,
  startRegistry,
} from './registry';
import { RegistryWork } from './pageWork';
import type { CopyPlace } from './prepare/copy';
import type { LocalStore } from '../store';

const commune = tenantEntry('epinal', { name: 'Épinal' });
const epci = tenantEntry('ca-epinal', {
  name: 'Agglo',
  type: 'epci',
  site: 'https://agglo.example/',
});

const demo = {
  slug: 'demo-collectivite',
  name: 'Démo Collectivité',
  type: 'commune',
  epci: null,
  site: 'https://demo.civora.fr/',
  portal: null,
  logo: null,
};

/** Registry work on the page's thread, as where no worker can start. */
const here = () => new RegistryWork(null);

describe('startRegistry', () => {
  const copy = JSON.stringify([commune, epci]);
  it.each<[string, LocalStore | null, unknown]>([
    ['no store', null, { registry: [demo], stored: null, waiting: false }],
    ['nothing stored', memoryStore(), { registry: [demo], stored: null, waiting: false }],
    ['a store whose reads throw', brokenStore, { registry: [demo], stored: null, waiting: false }],
    [
      'a copy and the followed entries kept beside it',
      memoryStore({ 'civora.registry': copy, 'civora.followedEntries': JSON.stringify([epci]) }),
      { registry: [epci], stored: { text: copy }, waiting: false },
    ],
    [
      'a copy with no followed entries kept',
      memoryStore({ 'civora.registry': copy }),
      { registry: [], stored: { text: copy }, waiting: true },
    ],
    [
      'a copy in the database and the followed entries kept',
      memoryStore({
        'civora.registryInDatabase': '1',
        'civora.followedEntries': JSON.stringify([epci]),
      }),
      { registry: [epci], stored: { text: null }, waiting: false },
    ],
    [
      'a copy with damaged followed entries',
      memoryStore({ 'civora.registry': copy, 'civora.followedEntries': '{' }),
      { registry: [], stored: { text: copy }, waiting: true },
    ],
  ])('draws the first screen with %s without reading the copy', (_, store, expected) => {
    expect(startRegistry(builtinRegistry, store)).toEqual(expected);
  });

  it('keeps the followed entries in registry order, and writes nothing when they are kept', () => {
    const store = memoryStore();
    saveFollowedEntries(store, [commune, epci], ['ca-epinal', 'gone', 'epinal']);
    expect(JSON.parse(store.getItem('civora.followedEntries')!)).toEqual([commune, epci]);
    const writes: string[] = [];
    const watched = Object.assign(Object.create(store) as LocalStore, {
      setItem: (key: string) => void writes.push(key),
    });
    saveFollowedEntries(watched, [commune, epci], ['epinal', 'ca-epinal']);
    expect(writes).toEqual([]);
  });
});

describe('loadStoredRegistry', () => {
  it.each<[string, string | null, string[], boolean]>([
    ['no copy', null, ['demo-collectivite'], false],
    ['text that is not JSON', '{', ['demo-collectivite'], false],
    ['an object', '{}', ['demo-collectivite'], false],
    ['an empty list', '[]', [], true],
    ['a stored list', JSON.stringify([epci]), ['ca-epinal'], true],
  ])('with %s', async (_, text, slugs, stored) => {
    const read = await loadStoredRegistry(
      builtinRegistry,
      text === null ? null : { text },
      here(),
      memoryStore(),
    );
    expect(read.registry.map((e) => e.slug)).toEqual(slugs);
    expect(read.stored).toBe(stored);
  });
});

describe('refreshRegistry', () => {
  const url = 'https://registry.example/app/registry.json';
  const storedList = async (store: LocalStore) =>
    (await loadStoredRegistry(builtinRegistry, startRegistry([], store).stored, here(), store))
      .registry;

  it('asks without credentials, revalidating, and stores the validated list', async () => {
    const store = memoryStore();
    const web = fakeFetch({ otherwise: jsonResponse([commune, { ...commune }, 5]) });
    const list = await refreshRegistry(url, web.fetchFn, store, here());
    expect(list?.map((e) => e.slug)).toEqual(['epinal']);
    expect(web.calls).toEqual([{ url, init: { cache: 'no-cache', credentials: 'omit' } }]);
    expect(await storedList(store)).toEqual(list);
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
    const { fetchFn } = fakeFetch({ otherwise: answer });
    expect(await refreshRegistry(url, fetchFn, store, here())).toBeNull();
    expect([...store.data]).toEqual([['civora.registry', copy]]);
  });

  it('still returns the list when storing it fails', async () => {
    const store = memoryStore({}, { failWrites: true });
    const { fetchFn } = fakeFetch({ otherwise: jsonResponse([commune]) });
    expect(await refreshRegistry(url, fetchFn, store, here())).toHaveLength(1);
  });

  it('does nothing, and writes nothing, for the document the list in use was made from', async () => {
    const { fetchFn } = fakeFetch({ otherwise: jsonResponse([commune]) });
    const store = memoryStore();
    const work = here();
    await refreshRegistry(url, fetchFn, store, work);
    // The next start: the copy is read, then the same document comes again.
    const next = here();
    await loadStoredRegistry(builtinRegistry, startRegistry([], store).stored, next, store);
    const writes: string[] = [];
    const watched = Object.assign(Object.create(store) as LocalStore, {
      setItem: (key: string) => void writes.push(key),
    });
    expect(await refreshRegistry(url, fetchFn, watched, next)).toBeNull();
    expect(await refreshRegistry(url, fetchFn, watched, work)).toBeNull();
    expect(writes).toEqual([]);
    // Another document, even one with the same list, is read and its source stored.
    const spaced = fakeFetch({ otherwise: new Response(` ${JSON.stringify([commune])}`) });
    expect(await refreshRegistry(url, spaced.fetchFn, watched, work)).toEqual([commune]);
    expect(writes).toEqual(['civora.registry']);
  });

  it('keeps the previous stored copy when the new one does not fit', async () => {
    const previous = JSON.stringify([epci]);
    const store = memoryStore({ 'civora.registry': previous }, { maxLength: 400 });
    const many = Array.from({ length: 20 }, (_, i) => ({ ...commune, slug: `c${i}` }));
    const { fetchFn } = fakeFetch({ otherwise: jsonResponse(many) });
    expect(await refreshRegistry(url, fetchFn, store, here())).toHaveLength(20);
    expect(store.getItem('civora.registry')).toBe(previous);
    expect((await storedList(store)).map((e) => e.slug)).toEqual(['ca-epinal']);
  });
});

describe('the stored copy moved to IndexedDB', () => {
  const url = 'https://registry.example/app/registry.json';
  const copy = JSON.stringify([commune, epci]);

  /** A start of the page: the first screen's registry, then the stored copy read. */
  async function start(store: LocalStore, place: CopyPlace) {
    const { stored } = startRegistry(builtinRegistry, store);
    const work = new RegistryWork(null, place);
    const read = await loadStoredRegistry(builtinRegistry, stored, work, store);
    return { stored, read, work };
  }

  it('moves a copy kept in localStorage once read, and reads it from there at the next start', async () => {
    const store = memoryStore({ 'civora.registry': copy, 'civora.following': '{}' });
    const place = memoryCopy();
    const first = await start(store, place);
    expect(first.read).toEqual({ registry: [commune, epci], stored: true });
    expect(place.text).toBe(copy);
    expect(Object.fromEntries(store.data)).toEqual({
      'civora.following': '{}',
      'civora.registryInDatabase': '1',
    });
    const next = await start(store, place);
    expect(next.stored).toEqual({ text: null });
    expect(next.read).toEqual(first.read);
  });

  it('moves the copy out of a localStorage too full to take the mark beside it', async () => {
    const store = memoryStore({ 'civora.registry': copy }, { quota: copy.length + 20 });
    const place = memoryCopy();
    await start(store, place);
    expect(Object.fromEntries(store.data)).toEqual({ 'civora.registryInDatabase': '1' });
    expect((await start(store, place)).read.registry).toEqual([commune, epci]);
  });

  it.each<[string, string]>([
    ['the database refuses the copy', copy],
    ['the copy cannot be read', '{'],
  ])('leaves localStorage as it was when %s', async (_, text) => {
    const store = memoryStore({ 'civora.registry': text });
    const place = memoryCopy(null, { write: true });
    const before = [...store.data];
    await start(store, place);
    expect([...store.data]).toEqual(before);
    expect(place.text).toBeNull();
  });

  it('writes a new document to the database, and to localStorage only where the database fails', async () => {
    const { fetchFn } = fakeFetch({ otherwise: jsonResponse([commune]) });
    const kept = memoryStore({ 'civora.registry': copy, 'civora.registryInDatabase': '1' });
    const place = memoryCopy(copy);
    expect(await refreshRegistry(url, fetchFn, kept, new RegistryWork(null, place))).toEqual([
      commune,
    ]);
    expect([...kept.data]).toEqual([['civora.registryInDatabase', '1']]);
    expect((await start(kept, place)).read.registry).toEqual([commune]);

    const fallback = memoryStore({ 'civora.registryInDatabase': '1' });
    const broken = memoryCopy(copy, { write: true });
    await refreshRegistry(url, fetchFn, fallback, new RegistryWork(null, broken));
    expect(broken.text).toBe(copy);
    // The copy in localStorage is the newer: it is read, and moved once the database takes it.
    const healed = memoryCopy(copy);
    expect((await start(fallback, healed)).read.registry).toEqual([commune]);
    expect(healed.text).not.toBe(copy);
    expect([...fallback.data]).toEqual([['civora.registryInDatabase', '1']]);
  });

  it('draws the built-in list, removing nothing, when the database cannot be read', async () => {
    const store = memoryStore({ 'civora.registryInDatabase': '1' });
    const { read } = await start(store, memoryCopy(copy, { read: true }));
    expect(read).toEqual({ registry: [demo], stored: false });
    expect([...store.data]).toEqual([['civora.registryInDatabase', '1']]);
  });
});
