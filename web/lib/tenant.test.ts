import { describe, expect, it } from 'vitest';
import { normaliseManifest, TenantError } from '@civora/documents';
import { alert } from '../../testing/web/builders';
import { fakeFetch, jsonResponse, type FetchAnswer } from '../../testing/web/fakeFetch';
import { memoryStore } from '../../testing/web/stores';
import type { LocalStore } from './store';
import { fetchTenant, readTenantCache } from './tenant';

const MANIFEST = {
  name: 'Ville-Exemple',
  short_name: 'Exemple',
  site_url: 'https://ville.example/',
  sections: ['alerts', 'practical_info'],
};
const ALERT = alert({ id: 7, title: 'Coupure d’eau', text: 'Rue des Lilas' });

/** The tenant's site: the documents given, every other address not found. */
const servedSite = (answers: Record<string, FetchAnswer>) => fakeFetch({ answers, otherwise: 404 });

const ENTRY = { slug: 'ville-exemple', site: 'https://ville.example/commune' };
const MANIFEST_URL = 'https://ville.example/commune/app/manifest.json';
const ALERTS_URL = 'https://ville.example/commune/app/alerts.json';

describe('fetchTenant', () => {
  it('reads both documents under the site’s own path, without credentials, and caches them as received', async () => {
    const manifestDocument = { ...MANIFEST, extra: { kept: true } };
    const alertsDocument = { items: [ALERT, { id: 'x' }], generated: 'now' };
    const { fetchFn, calls } = servedSite({
      [MANIFEST_URL]: jsonResponse(manifestDocument),
      [ALERTS_URL]: jsonResponse(alertsDocument),
    });
    const store = memoryStore();

    const data = await fetchTenant(ENTRY, fetchFn, store, 1_700_000_000_000);

    expect(calls.map((call) => call.url)).toEqual([MANIFEST_URL, ALERTS_URL]);
    for (const call of calls) expect(call.init).toEqual({ credentials: 'omit' });
    expect(data).toEqual({
      manifest: normaliseManifest(MANIFEST),
      alerts: [ALERT],
      fetchedAt: 1_700_000_000_000,
    });
    expect(JSON.parse(store.data.get('civora.tenant.ville-exemple')!)).toEqual({
      manifest: manifestDocument,
      alerts: alertsDocument.items,
      fetchedAt: 1_700_000_000_000,
    });
  });

  it.each([
    ['https://ville.example', 'https://ville.example/app/manifest.json'],
    ['https://ville.example/', 'https://ville.example/app/manifest.json'],
    ['https://ville.example/a/b/', 'https://ville.example/a/b/app/manifest.json'],
    ['https://ville.example/a/b', 'https://ville.example/a/b/app/manifest.json'],
    ['https://ville.example/a?lang=fr#top', 'https://ville.example/a/app/manifest.json'],
  ])('resolves the manifest of site %s at %s', async (site, expected) => {
    const { fetchFn, calls } = servedSite({});
    await expect(fetchTenant({ slug: 'v', site }, fetchFn, null)).rejects.toThrow();
    expect(calls.map((call) => call.url)).toEqual([expected]);
  });

  it('does not ask for the alerts when the manifest lists no alerts section', async () => {
    const { fetchFn, calls } = servedSite({
      [MANIFEST_URL]: jsonResponse({ ...MANIFEST, sections: ['practical_info'] }),
      [ALERTS_URL]: jsonResponse({ items: [ALERT] }),
    });
    const store = memoryStore();
    const data = await fetchTenant(ENTRY, fetchFn, store, 5);
    expect(calls.map((call) => call.url)).toEqual([MANIFEST_URL]);
    expect(data.alerts).toEqual([]);
    expect(JSON.parse(store.data.get('civora.tenant.ville-exemple')!).alerts).toEqual([]);
  });

  it.each<[string, FetchAnswer, unknown]>([
    ['status 500', jsonResponse({ items: [ALERT] }, 500), []],
    ['a network failure', new TypeError('Failed to fetch'), []],
    ['a body that is not JSON', new Response('<html>'), []],
    ['a document without items', jsonResponse({ alerts: [ALERT] }), []],
    ['items that are null', jsonResponse({ items: null }), []],
    ['items that are no list', jsonResponse({ items: 'aucune' }), 'aucune'],
  ])('succeeds without alerts on %s', async (_, answer, cachedAlerts) => {
    const { fetchFn } = servedSite({
      [MANIFEST_URL]: jsonResponse(MANIFEST),
      [ALERTS_URL]: answer,
    });
    const store = memoryStore();
    const data = await fetchTenant(ENTRY, fetchFn, store, 5);
    expect(data.alerts).toEqual([]);
    expect(data.manifest.name).toBe('Ville-Exemple');
    expect(JSON.parse(store.data.get('civora.tenant.ville-exemple')!).alerts).toEqual(cachedAlerts);
  });

  it('caches only the items of the alerts kept, which read back as the same alerts', async () => {
    // Appended to over the years: the newest alerts come last.
    const items = [
      { id: 'x' },
      ...Array.from({ length: 150 }, (_, k) => ({
        ...ALERT,
        id: k,
        title: `Alerte ${k}`,
        start: `2024-05-01T08:${String(Math.floor(k / 60)).padStart(2, '0')}:${String(k % 60).padStart(2, '0')}+02:00`,
      })),
    ];
    const { fetchFn } = servedSite({
      [MANIFEST_URL]: jsonResponse(MANIFEST),
      [ALERTS_URL]: jsonResponse({ items }),
    });
    const store = memoryStore();
    const data = await fetchTenant(ENTRY, fetchFn, store, 5);
    expect(data.alerts).toHaveLength(100);
    expect(data.alerts[0]).toMatchObject({ id: 50, title: 'Alerte 50' });
    expect(data.alerts.at(-1)).toMatchObject({ id: 149, title: 'Alerte 149' });
    expect(JSON.parse(store.data.get('civora.tenant.ville-exemple')!).alerts).toEqual(
      items.slice(51),
    );
    expect(readTenantCache(store, 'ville-exemple')).toEqual(data);
  });

  it.each<[string, FetchAnswer, string]>([
    [
      'status 404',
      new Response('', { status: 404 }),
      'Le site de la collectivité ne répond pas (404).',
    ],
    ['status 503', jsonResponse(MANIFEST, 503), 'Le site de la collectivité ne répond pas (503).'],
    [
      'a body that is not JSON',
      new Response('<html>'),
      'Le site de la collectivité est injoignable.',
    ],
    [
      'a network failure',
      new TypeError('Failed to fetch'),
      'Le site de la collectivité est injoignable.',
    ],
    [
      'an invalid manifest',
      jsonResponse({ name: 'Ville' }),
      'Les informations de la collectivité sont invalides.',
    ],
    [
      'a manifest list',
      jsonResponse([MANIFEST]),
      'Les informations de la collectivité sont invalides.',
    ],
  ])('fails with a TenantError on %s and writes nothing', async (_, answer, message) => {
    const { fetchFn, calls } = servedSite({ [MANIFEST_URL]: answer });
    const previous = JSON.stringify({ manifest: MANIFEST, alerts: [], fetchedAt: 1 });
    const store = memoryStore({ 'civora.tenant.ville-exemple': previous });
    const failure = fetchTenant(ENTRY, fetchFn, store, 5);
    await expect(failure).rejects.toBeInstanceOf(TenantError);
    await expect(failure).rejects.toThrow(message);
    expect(calls).toHaveLength(1);
    expect(store.data.get('civora.tenant.ville-exemple')).toBe(previous);
  });

  it.each([
    ['a store that refuses writes', memoryStore({}, { failWrites: true })],
    ['no store', null],
  ])('returns the data with %s', async (_, store) => {
    const { fetchFn } = servedSite({
      [MANIFEST_URL]: jsonResponse(MANIFEST),
      [ALERTS_URL]: jsonResponse({ items: [ALERT] }),
    });
    await expect(fetchTenant(ENTRY, fetchFn, store, 5)).resolves.toEqual({
      manifest: normaliseManifest(MANIFEST),
      alerts: [ALERT],
      fetchedAt: 5,
    });
  });

  it('takes the load’s time before any request', async () => {
    const before = Date.now();
    const { fetchFn } = servedSite({
      [MANIFEST_URL]: jsonResponse(MANIFEST),
      [ALERTS_URL]: jsonResponse({ items: [] }),
    });
    const data = await fetchTenant(ENTRY, fetchFn, null);
    expect(data.fetchedAt).toBeGreaterThanOrEqual(before);
    expect(data.fetchedAt).toBeLessThanOrEqual(Date.now());
  });
});

describe('readTenantCache', () => {
  const cache = (value: unknown) => memoryStore({ 'civora.tenant.v': JSON.stringify(value) });

  it('normalises the cached documents again', () => {
    const store = cache({
      manifest: { ...MANIFEST, theme_color: 'red' },
      alerts: [ALERT, 3],
      fetchedAt: 9,
    });
    expect(readTenantCache(store, 'v')).toEqual({
      manifest: normaliseManifest(MANIFEST),
      alerts: [ALERT],
      fetchedAt: 9,
    });
  });

  it('reads back what fetchTenant wrote', async () => {
    const { fetchFn } = servedSite({
      [MANIFEST_URL]: jsonResponse(MANIFEST),
      [ALERTS_URL]: jsonResponse({ items: [ALERT] }),
    });
    const store = memoryStore();
    const data = await fetchTenant(ENTRY, fetchFn, store, 42);
    expect(readTenantCache(store, 'ville-exemple')).toEqual(data);
  });

  it.each<[string, LocalStore | null]>([
    ['no store', null],
    ['no value', memoryStore()],
    ['text that is not JSON', memoryStore({ 'civora.tenant.v': '{' })],
    ['a list', cache([MANIFEST])],
    ['no fetchedAt', cache({ manifest: MANIFEST, alerts: [] })],
    ['a fetchedAt as text', cache({ manifest: MANIFEST, alerts: [], fetchedAt: '9' })],
    [
      'a fetchedAt beyond the range of dates',
      cache({ manifest: MANIFEST, alerts: [], fetchedAt: 1e300 }),
    ],
    ['an invalid manifest', cache({ manifest: { name: 'Ville' }, alerts: [ALERT], fetchedAt: 9 })],
    [
      'a store that throws',
      {
        getItem: () => {
          throw new Error('denied');
        },
      } as unknown as LocalStore,
    ],
  ])('gives null for %s', (_, store) => {
    expect(readTenantCache(store, 'v')).toBeNull();
  });
});
