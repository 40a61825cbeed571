import { describe, expect, it } from 'vitest';
import type { LocalStore } from './store';
import { memoryStore } from './testStores';
import {
  TenantError,
  fetchTenant,
  formatDate,
  normaliseAlerts,
  normaliseManifest,
  normalisePush,
  readTenantCache,
} from './tenant';

const KEY = 'A'.repeat(43) + 'b'.repeat(22) + '0123456789_-' + 'z'.repeat(10);
const PUSH = {
  public_key: KEY,
  subscribe_url: 'https://ville.example/push/subscribe',
  unsubscribe_url: 'https://ville.example/push/unsubscribe',
};
const MANIFEST = {
  name: 'Ville-Exemple',
  short_name: 'Exemple',
  site_url: 'https://ville.example/',
  sections: ['alerts', 'practical_info'],
};
const ALERT = {
  id: 7,
  title: 'Coupure d’eau',
  text: 'Rue des Lilas',
  level: 'urgent',
  start: '2024-05-01T08:00:00+02:00',
  end: null,
};

function withoutKey(value: Record<string, unknown>, key: string): Record<string, unknown> {
  return Object.fromEntries(Object.entries(value).filter(([name]) => name !== key));
}

describe('normaliseManifest', () => {
  it.each([
    ['a list', [MANIFEST]],
    ['null', null],
    ['a name of blanks', { ...MANIFEST, name: '  ' }],
    ['a name that is no string', { ...MANIFEST, name: 12 }],
    ['no site_url', { name: 'Ville' }],
    ['an http site_url', { ...MANIFEST, site_url: 'http://ville.example/' }],
  ])('refuses %s', (_, value) => {
    expect(() => normaliseManifest(value)).toThrow(
      new TenantError('Les informations de la collectivité sont invalides.'),
    );
  });

  it('gives every optional field its default', () => {
    expect(normaliseManifest({ name: ' Ville ', site_url: 'HTTPS://ville.example' })).toEqual({
      name: ' Ville ',
      shortName: ' Ville ',
      description: '',
      themeColor: '#1f3a5f',
      backgroundColor: '#ffffff',
      icon: null,
      siteUrl: 'HTTPS://ville.example',
      portalUrl: null,
      accessibilityUrl: null,
      notificationsUrl: null,
      push: null,
      contact: { address: '', phone: '', email: '' },
      openingHours: [],
      sections: [],
    });
  });

  it.each([
    ['#A1B2C3', '#A1B2C3'],
    ['#a1b2c3', '#a1b2c3'],
    ['#abc', '#1f3a5f'],
    ['navy', '#1f3a5f'],
    ['#a1b2c3 ', '#1f3a5f'],
    ['#a1b2g3', '#1f3a5f'],
    [0x1f3a5f, '#1f3a5f'],
  ])('takes theme_color %j as %s', (color, expected) => {
    expect(normaliseManifest({ ...MANIFEST, theme_color: color }).themeColor).toBe(expected);
  });

  it.each([
    ['#ABCDEF', '#ABCDEF'],
    ['#fff', '#ffffff'],
    ['white', '#ffffff'],
  ])('takes background_color %j as %s', (color, expected) => {
    expect(normaliseManifest({ ...MANIFEST, background_color: color }).backgroundColor).toBe(
      expected,
    );
  });

  it.each([
    [
      'the last HTTPS entry',
      [{ src: 'https://a.example/1.png' }, { src: 'https://a.example/2.png' }],
      'https://a.example/2.png',
    ],
    [
      'an HTTPS entry before invalid ones',
      [{ src: 'https://a.example/1.png' }, { src: 'http://a.example/2.png' }, 'x', null, [], {}],
      'https://a.example/1.png',
    ],
    ['a bare string as entry', ['https://a.example/1.png'], null],
    ['no list', { src: 'https://a.example/1.png' }, null],
  ])('icon from %s', (_, icons, expected) => {
    expect(normaliseManifest({ ...MANIFEST, icons }).icon).toBe(expected);
  });

  it.each([
    [
      ['practical_info', 'alerts', 'alerts', 'agenda'],
      ['alerts', 'practical_info'],
    ],
    [
      ['practical_info', 'demarches', 'events', 'news', 'alerts'],
      ['alerts', 'news', 'events', 'demarches', 'practical_info'],
    ],
    [['Alerts', 'practical-info', 3, null], []],
    ['alerts', []],
  ])('sections %j become %j', (sections, expected) => {
    expect(normaliseManifest({ ...MANIFEST, sections }).sections).toEqual(expected);
  });

  it.each([
    ['', 'Ville-Exemple'],
    ['   ', 'Ville-Exemple'],
    [42, 'Ville-Exemple'],
    [' Ex ', ' Ex '],
  ])('short_name %j gives shortName %j', (shortName, expected) => {
    expect(normaliseManifest({ ...MANIFEST, short_name: shortName }).shortName).toBe(expected);
  });

  it('keeps HTTPS links, string contact fields and string opening hours only', () => {
    const manifest = normaliseManifest({
      ...MANIFEST,
      portal_url: 'https://demarches.example/',
      accessibility_url: 'http://ville.example/a11y',
      notifications_url: 'javascript:alert(1)',
      contact: { address: '1 place de la Mairie', phone: 123, email: null },
      opening_hours: ['Lundi : 9 h – 12 h', 5, null, 'Mardi : fermé'],
      push: PUSH,
    });
    expect(manifest).toMatchObject({
      portalUrl: 'https://demarches.example/',
      accessibilityUrl: null,
      notificationsUrl: null,
      contact: { address: '1 place de la Mairie', phone: '', email: '' },
      openingHours: ['Lundi : 9 h – 12 h', 'Mardi : fermé'],
      push: {
        publicKey: KEY,
        subscribeUrl: PUSH.subscribe_url,
        unsubscribeUrl: PUSH.unsubscribe_url,
      },
    });
  });
});

describe('normalisePush', () => {
  it('accepts an 87-character URL-safe key with HTTPS addresses', () => {
    expect(KEY).toHaveLength(87);
    expect(normalisePush(PUSH)).toEqual({
      publicKey: KEY,
      subscribeUrl: PUSH.subscribe_url,
      unsubscribeUrl: PUSH.unsubscribe_url,
    });
  });

  it.each([
    ['a key of 86 characters', { ...PUSH, public_key: KEY.slice(1) }],
    ['a key of 88 characters', { ...PUSH, public_key: KEY + 'A' }],
    ['a key with +', { ...PUSH, public_key: '+' + KEY.slice(1) }],
    ['a key with /', { ...PUSH, public_key: KEY.slice(1) + '/' }],
    ['a padded key', { ...PUSH, public_key: KEY.slice(1) + '=' }],
    ['no key', { ...PUSH, public_key: undefined }],
    ['an http subscribe_url', { ...PUSH, subscribe_url: 'http://ville.example/push/subscribe' }],
    ['no unsubscribe_url', { ...PUSH, unsubscribe_url: undefined }],
    ['a list', [PUSH]],
    ['a string', 'push'],
  ])('refuses %s', (_, value) => {
    expect(normalisePush(value)).toBeNull();
  });
});

describe('normaliseAlerts', () => {
  it('keeps valid items in document order and fills a missing text', () => {
    const later = { ...withoutKey(ALERT, 'text'), id: -3, level: 'information', end: '2024-05-02' };
    expect(normaliseAlerts({ items: [ALERT, later], other: true })).toEqual([
      ALERT,
      { ...later, text: '' },
    ]);
  });

  it.each([
    ['an id as text', { ...ALERT, id: '7' }],
    ['a fractional id', { ...ALERT, id: 7.5 }],
    ['an infinite id', { ...ALERT, id: Infinity }],
    ['an upper-case level', { ...ALERT, level: 'URGENT' }],
    ['an unknown level', { ...ALERT, level: 'info' }],
    ['no end field', withoutKey(ALERT, 'end')],
    ['an end that is no date', { ...ALERT, end: 'demain' }],
    ['a start that is no date', { ...ALERT, start: 'bientôt' }],
    ['a numeric start', { ...ALERT, start: 1714550400000 }],
    ['no title', withoutKey(ALERT, 'title')],
    ['a non-object', 'alerte'],
  ])('drops an item with %s and keeps its neighbour', (_, item) => {
    expect(normaliseAlerts({ items: [item, { ...ALERT, id: 8 }] })).toEqual([{ ...ALERT, id: 8 }]);
  });

  it('keeps the first valid alert of each id; an invalid item holds no id', () => {
    const first = { ...ALERT, title: 'Première' };
    const invalid = { ...ALERT, id: 8, level: 'URGENT' };
    const items = [first, invalid, { ...ALERT, title: 'Seconde' }, { ...ALERT, id: 8 }, first];
    expect(normaliseAlerts({ items })).toEqual([first, { ...ALERT, id: 8 }]);
  });

  it('keeps the first 100 alerts in document order, counting neither invalid items nor repeats', () => {
    const items: unknown[] = Array.from({ length: 30_000 }, (_, k) => ({ ...ALERT, id: k }));
    items.splice(50, 0, { ...ALERT, id: 3 }, { ...ALERT, id: 'x' });
    const alerts = normaliseAlerts({ items });
    expect(alerts.map((alert) => alert.id)).toEqual(Array.from({ length: 100 }, (_, k) => k));
  });

  it('keeps an alert whose end has passed', () => {
    const past = { ...ALERT, end: '2001-01-01T00:00:00Z' };
    expect(normaliseAlerts({ items: [past] })).toEqual([past]);
  });

  it.each([[null], [[ALERT]], [{ items: ALERT }], [{}], ['{"items":[]}']])(
    'finds no alerts in %j',
    (value) => {
      expect(normaliseAlerts(value)).toEqual([]);
    },
  );
});

interface Call {
  url: string;
  init: RequestInit | undefined;
}

type Answer = Response | Error;

function fakeFetch(answers: Record<string, Answer>): { fetchFn: typeof fetch; calls: Call[] } {
  const calls: Call[] = [];
  const fetchFn = (async (input: RequestInfo | URL, init?: RequestInit) => {
    const url = String(input);
    calls.push({ url, init });
    const answer = answers[url];
    if (answer === undefined) return new Response('', { status: 404 });
    if (answer instanceof Error) throw answer;
    return answer.clone();
  }) as typeof fetch;
  return { fetchFn, calls };
}

function json(value: unknown, status = 200): Response {
  return new Response(JSON.stringify(value), {
    status,
    headers: { 'Content-Type': 'application/json' },
  });
}

const ENTRY = { slug: 'ville-exemple', site: 'https://ville.example/commune' };
const MANIFEST_URL = 'https://ville.example/commune/app/manifest.json';
const ALERTS_URL = 'https://ville.example/commune/app/alerts.json';

describe('fetchTenant', () => {
  it('reads both documents under the site’s own path, without credentials, and caches them as received', async () => {
    const manifestDocument = { ...MANIFEST, extra: { kept: true } };
    const alertsDocument = { items: [ALERT, { id: 'x' }], generated: 'now' };
    const { fetchFn, calls } = fakeFetch({
      [MANIFEST_URL]: json(manifestDocument),
      [ALERTS_URL]: json(alertsDocument),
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
    const { fetchFn, calls } = fakeFetch({});
    await expect(fetchTenant({ slug: 'v', site }, fetchFn, null)).rejects.toThrow();
    expect(calls.map((call) => call.url)).toEqual([expected]);
  });

  it('does not ask for the alerts when the manifest lists no alerts section', async () => {
    const { fetchFn, calls } = fakeFetch({
      [MANIFEST_URL]: json({ ...MANIFEST, sections: ['practical_info'] }),
      [ALERTS_URL]: json({ items: [ALERT] }),
    });
    const store = memoryStore();
    const data = await fetchTenant(ENTRY, fetchFn, store, 5);
    expect(calls.map((call) => call.url)).toEqual([MANIFEST_URL]);
    expect(data.alerts).toEqual([]);
    expect(JSON.parse(store.data.get('civora.tenant.ville-exemple')!).alerts).toEqual([]);
  });

  it.each<[string, Answer, unknown]>([
    ['status 500', json({ items: [ALERT] }, 500), []],
    ['a network failure', new TypeError('Failed to fetch'), []],
    ['a body that is not JSON', new Response('<html>'), []],
    ['a document without items', json({ alerts: [ALERT] }), []],
    ['items that are null', json({ items: null }), []],
    ['items that are no list', json({ items: 'aucune' }), 'aucune'],
  ])('succeeds without alerts on %s', async (_, answer, cachedAlerts) => {
    const { fetchFn } = fakeFetch({ [MANIFEST_URL]: json(MANIFEST), [ALERTS_URL]: answer });
    const store = memoryStore();
    const data = await fetchTenant(ENTRY, fetchFn, store, 5);
    expect(data.alerts).toEqual([]);
    expect(data.manifest.name).toBe('Ville-Exemple');
    expect(JSON.parse(store.data.get('civora.tenant.ville-exemple')!).alerts).toEqual(cachedAlerts);
  });

  it('caches the items up to the last alert kept, which read back as the same alerts', async () => {
    const items = [
      { id: 'x' },
      ...Array.from({ length: 150 }, (_, k) => ({ ...ALERT, id: k, title: `Alerte ${k}` })),
    ];
    const { fetchFn } = fakeFetch({
      [MANIFEST_URL]: json(MANIFEST),
      [ALERTS_URL]: json({ items }),
    });
    const store = memoryStore();
    const data = await fetchTenant(ENTRY, fetchFn, store, 5);
    expect(data.alerts).toHaveLength(100);
    expect(data.alerts.at(-1)).toEqual({ ...ALERT, id: 99, title: 'Alerte 99' });
    expect(JSON.parse(store.data.get('civora.tenant.ville-exemple')!).alerts).toEqual(
      items.slice(0, 101),
    );
    expect(readTenantCache(store, 'ville-exemple')).toEqual(data);
  });

  it.each<[string, Answer, string]>([
    [
      'status 404',
      new Response('', { status: 404 }),
      'Le site de la collectivité ne répond pas (404).',
    ],
    ['status 503', json(MANIFEST, 503), 'Le site de la collectivité ne répond pas (503).'],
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
      json({ name: 'Ville' }),
      'Les informations de la collectivité sont invalides.',
    ],
    ['a manifest list', json([MANIFEST]), 'Les informations de la collectivité sont invalides.'],
  ])('fails with a TenantError on %s and writes nothing', async (_, answer, message) => {
    const { fetchFn, calls } = fakeFetch({ [MANIFEST_URL]: answer });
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
    const { fetchFn } = fakeFetch({
      [MANIFEST_URL]: json(MANIFEST),
      [ALERTS_URL]: json({ items: [ALERT] }),
    });
    await expect(fetchTenant(ENTRY, fetchFn, store, 5)).resolves.toEqual({
      manifest: normaliseManifest(MANIFEST),
      alerts: [ALERT],
      fetchedAt: 5,
    });
  });

  it('takes the load’s time before any request', async () => {
    const before = Date.now();
    const { fetchFn } = fakeFetch({
      [MANIFEST_URL]: json(MANIFEST),
      [ALERTS_URL]: json({ items: [] }),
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
    const { fetchFn } = fakeFetch({
      [MANIFEST_URL]: json(MANIFEST),
      [ALERTS_URL]: json({ items: [ALERT] }),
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

describe('formatDate', () => {
  it('writes the long French date with the short time, from text or milliseconds', () => {
    const date = new Date(2024, 4, 1, 8, 5);
    expect(formatDate(date.getTime())).toBe('1 mai 2024 à 08:05');
    expect(formatDate('2024-05-01T08:05:00')).toBe('1 mai 2024 à 08:05');
  });

  it('gives an empty text for a value that names no date', () => {
    expect(formatDate('demain')).toBe('');
    expect(formatDate(1e300)).toBe('');
  });
});
