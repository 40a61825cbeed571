// Arbitrary tenant documents, and the rules that a normalised record must obey, for the
// property tests of the normalisers and of the page's cache that keeps the documents.
import { expect } from 'vitest';
import fc from 'fast-check';
import {
  isHttpsUrl,
  isPlainObject,
  parseDateText,
  type Alert,
  type TenantManifest,
} from '@civora/documents';

// Each arbitrary mixes well-formed values with near misses and arbitrary JSON, so that both
// sides of every rule are reached.

export const anyJson = fc.jsonValue();
const anything = fc.oneof(fc.anything(), anyJson);

/** Mostly a valid value, else a near miss or arbitrary data. */
export function mostly<T>(valid: fc.Arbitrary<T>, ...misses: fc.Arbitrary<unknown>[]) {
  return fc.oneof(
    { weight: 5, arbitrary: valid },
    ...misses.map((arbitrary) => ({ weight: 1, arbitrary })),
    { weight: 1, arbitrary: anything },
  );
}

/** A record with every key, or one whose keys may be missing. */
export function document<T>(fields: { [K in keyof T]: fc.Arbitrary<T[K]> }) {
  return fc.oneof(
    { weight: 3, arbitrary: fc.record(fields) },
    { weight: 1, arbitrary: fc.record(fields, { requiredKeys: [] }) },
    { weight: 1, arbitrary: anything },
  );
}

export const httpsUrl = fc.oneof(
  fc.webUrl({ validSchemes: ['https'], withQueryParameters: true, withFragments: true }),
  fc.constant('HTTPS://ville.example'),
);
const url = mostly(
  httpsUrl,
  fc.webUrl({ validSchemes: ['http'] }),
  fc.constantFrom('https//ville.example', 'javascript:alert(1)', '', 'https://'),
);

const color = mostly(
  fc.stringMatching(/^#[0-9a-fA-F]{6}$/),
  fc.constantFrom('#abc', 'navy', '#1f3a5f ', '#12345g', '#1F3A5F0'),
);

const keyChars = fc.constantFrom(...'ABCxyz019_-+/='.split(''));
const publicKey = mostly(
  fc.stringMatching(/^[A-Za-z0-9_-]{87}$/),
  fc.string({ unit: keyChars, minLength: 86, maxLength: 88 }),
);

export const push = document({ public_key: publicKey, subscribe_url: url, unsubscribe_url: url });

const name = mostly(fc.string({ minLength: 1 }), fc.constantFrom('', '   ', '\t\n'));
const sectionName = mostly(
  fc.constantFrom('alerts', 'news', 'events', 'demarches', 'practical_info'),
  fc.constantFrom('Alerts', 'agenda', 'practical-info'),
);

export const manifestDocument = document({
  name,
  short_name: name,
  description: mostly(fc.string()),
  theme_color: color,
  background_color: color,
  icons: mostly(fc.array(mostly(fc.record({ src: url })))),
  site_url: url,
  portal_url: url,
  accessibility_url: url,
  notifications_url: url,
  push,
  contact: document({
    address: mostly(fc.string()),
    phone: mostly(fc.string()),
    email: mostly(fc.string()),
  }),
  opening_hours: mostly(fc.array(mostly(fc.string()))),
  sections: mostly(fc.array(sectionName)),
});

const dateText = mostly(
  fc.oneof(
    fc.date({ noInvalidDate: true }).map((date) => date.toISOString()),
    fc.constantFrom('2024-05-01', '2024-05-01T08:00:00+02:00'),
  ),
  fc.constantFrom('demain', '', '2024-13-45', '2027-02-30', '2024-05-01 08:00:00 +0200'),
  fc.string(),
);

export const alertItem = document({
  // Small ids repeat often, so that documents holding one id twice are common.
  id: mostly(
    fc.oneof(fc.integer(), fc.integer({ min: 0, max: 3 })),
    fc.double(),
    fc.integer().map(String),
    fc.constant(Number.MAX_VALUE),
  ),
  title: mostly(fc.string()),
  text: mostly(fc.string()),
  level: mostly(fc.constantFrom('urgent', 'important', 'information'), fc.constant('URGENT')),
  start: dateText,
  end: fc.oneof(fc.constant(null), dateText),
});

export const alertsDocument = document({ items: mostly(fc.array(alertItem)) });

// ---- The rules, written out independently of the implementation ----

const LEVELS = ['urgent', 'important', 'information'];
const SECTIONS = ['alerts', 'news', 'events', 'demarches', 'practical_info'];
const HEX = /^#[0-9a-fA-F]{6}$/;
const MANIFEST_FIELDS = [
  'name',
  'shortName',
  'description',
  'themeColor',
  'backgroundColor',
  'icon',
  'siteUrl',
  'portalUrl',
  'accessibilityUrl',
  'notificationsUrl',
  'push',
  'contact',
  'openingHours',
  'sections',
].sort();

const isBlank = (value: unknown) => typeof value !== 'string' || value.trim() === '';
// The date rule has its own table of texts (dateText.test.ts); here it is taken as given.
const isDate = (value: unknown) => typeof value === 'string' && parseDateText(value) !== null;
export const field = (value: unknown, key: string): unknown =>
  isPlainObject(value) && Object.hasOwn(value, key) ? value[key] : undefined;

export function manifestIsValid(document: unknown): boolean {
  return isPlainObject(document) && !isBlank(document.name) && isHttpsUrl(document.site_url);
}

export function checkPush(source: unknown, push: unknown): void {
  const valid =
    isPlainObject(source) &&
    typeof source.public_key === 'string' &&
    /^[A-Za-z0-9_-]{87}$/.test(source.public_key) &&
    isHttpsUrl(source.subscribe_url) &&
    isHttpsUrl(source.unsubscribe_url);
  expect(push).toEqual(
    valid
      ? {
          publicKey: source.public_key,
          subscribeUrl: source.subscribe_url,
          unsubscribeUrl: source.unsubscribe_url,
        }
      : null,
  );
}

export function checkManifest(document: unknown, manifest: TenantManifest): void {
  const source = document as Record<string, unknown>;
  expect(Object.keys(manifest).sort()).toEqual(MANIFEST_FIELDS);
  expect(manifest.name).toBe(source.name);
  expect(manifest.name.trim()).not.toBe('');
  expect(manifest.shortName).toBe(isBlank(source.short_name) ? source.name : source.short_name);
  expect(manifest.description).toBe(
    typeof source.description === 'string' ? source.description : '',
  );
  for (const [key, from, fallback] of [
    ['themeColor', 'theme_color', '#1f3a5f'],
    ['backgroundColor', 'background_color', '#ffffff'],
  ] as const) {
    expect(manifest[key]).toMatch(HEX);
    const given = source[from];
    expect(manifest[key]).toBe(typeof given === 'string' && HEX.test(given) ? given : fallback);
  }
  const icons = Array.isArray(source.icons) ? source.icons : [];
  const sources = icons.filter((icon) => isPlainObject(icon) && isHttpsUrl(icon.src));
  expect(manifest.icon).toBe(sources.length ? (sources.at(-1) as { src: string }).src : null);
  expect(manifest.siteUrl).toBe(source.site_url);
  for (const [key, from] of [
    ['portalUrl', 'portal_url'],
    ['accessibilityUrl', 'accessibility_url'],
    ['notificationsUrl', 'notifications_url'],
  ] as const) {
    expect(manifest[key]).toBe(isHttpsUrl(source[from]) ? source[from] : null);
  }
  checkPush(source.push, manifest.push);
  for (const key of ['address', 'phone', 'email'] as const) {
    const given = field(source.contact, key);
    expect(manifest.contact[key]).toBe(typeof given === 'string' ? given : '');
  }
  expect(Object.keys(manifest.contact).sort()).toEqual(['address', 'email', 'phone']);
  const hours = Array.isArray(source.opening_hours) ? source.opening_hours : [];
  expect(manifest.openingHours).toEqual(hours.filter((line) => typeof line === 'string'));
  const listed = Array.isArray(source.sections) ? source.sections : [];
  expect(manifest.sections).toEqual(SECTIONS.filter((section) => listed.includes(section)));
}

function alertIsValid(item: unknown): item is Record<string, unknown> {
  return (
    isPlainObject(item) &&
    Number.isInteger(item.id) &&
    typeof item.title === 'string' &&
    LEVELS.includes(item.level as string) &&
    isDate(item.start) &&
    Object.hasOwn(item, 'end') &&
    (item.end === null || isDate(item.end))
  );
}

export function checkAlerts(document: unknown, alerts: Alert[]): void {
  const items = field(document, 'items');
  const ids = new Set<unknown>();
  // The first valid item of each id; past a hundred, the hundred that start last (the earlier
  // in the document on equal starts), in document order.
  const unique = (Array.isArray(items) ? items.filter(alertIsValid) : []).filter(
    (item) => !ids.has(item.id) && ids.add(item.id),
  );
  const startOf = (item: Record<string, unknown>) => parseDateText(item.start as string)!;
  const newest = new Set(
    unique
      .map((item, index) => ({ item, index }))
      .sort((a, b) => startOf(b.item) - startOf(a.item) || a.index - b.index)
      .slice(0, 100)
      .map(({ item }) => item),
  );
  const valid = unique.filter((item) => newest.has(item));
  expect(alerts).toHaveLength(valid.length);
  alerts.forEach((alert, index) => {
    const item = valid[index] as Record<string, unknown>;
    expect(Object.keys(alert).sort()).toEqual(['end', 'id', 'level', 'start', 'text', 'title']);
    expect(Number.isInteger(alert.id)).toBe(true);
    expect(LEVELS).toContain(alert.level);
    expect(isDate(alert.start)).toBe(true);
    expect(alert.end === null || isDate(alert.end)).toBe(true);
    expect(typeof alert.text).toBe('string');
    expect(alert).toEqual({
      id: item.id,
      title: item.title,
      text: typeof item.text === 'string' ? item.text : '',
      level: item.level,
      start: item.start,
      end: item.end,
    });
  });
}

/** Runs a normaliser and checks that it left its input as it was. */
export function untouched<T>(value: unknown, run: (value: unknown) => T): T {
  const copy = structuredClone(value);
  const result = run(value);
  expect(value).toEqual(copy);
  return result;
}

export const runs = { numRuns: 400 };
