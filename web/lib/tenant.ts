import { parseDateText } from './dateText';
import { ignore, within, type Report, type Rule } from './problems';
import { isPlainObject, readText, writeJson, type LocalStore } from './store';
import { isHttpsUrl, type Collectivite } from './registry';

export type SectionName = 'alerts' | 'news' | 'events' | 'demarches' | 'practical_info';
export type AlertLevel = 'urgent' | 'important' | 'information';

export interface PushSettings {
  publicKey: string;
  subscribeUrl: string;
  unsubscribeUrl: string;
}

export interface Contact {
  address: string;
  phone: string;
  email: string;
}

export interface TenantManifest {
  name: string;
  shortName: string;
  description: string;
  themeColor: string;
  backgroundColor: string;
  icon: string | null;
  siteUrl: string;
  portalUrl: string | null;
  accessibilityUrl: string | null;
  notificationsUrl: string | null;
  push: PushSettings | null;
  contact: Contact;
  openingHours: string[];
  sections: SectionName[];
}

export interface Alert {
  id: number;
  title: string;
  text: string;
  level: AlertLevel;
  start: string;
  end: string | null;
}

export interface TenantData {
  manifest: TenantManifest;
  alerts: Alert[];
  fetchedAt: number;
}

export const INVALID_MANIFEST_MESSAGE = 'Les informations de la collectivité sont invalides.';
export const UNREACHABLE_MESSAGE = 'Le site de la collectivité est injoignable.';

export function statusMessage(status: number): string {
  return `Le site de la collectivité ne répond pas (${status}).`;
}

/** A failed tenant load; its message is a French sentence meant for the user. */
export class TenantError extends Error {
  constructor(message: string = INVALID_MANIFEST_MESSAGE) {
    super(message);
    this.name = 'TenantError';
  }
}

export const TENANT_KEY_PREFIX = 'civora.tenant.';

export const DEFAULT_THEME_COLOR = '#1f3a5f';
export const DEFAULT_BACKGROUND_COLOR = '#ffffff';

export const SECTION_NAMES: readonly SectionName[] = Object.freeze([
  'alerts',
  'news',
  'events',
  'demarches',
  'practical_info',
]);

export const ALERT_LEVELS: readonly AlertLevel[] = Object.freeze([
  'urgent',
  'important',
  'information',
]);
const COLOR_PATTERN = /^#[0-9a-fA-F]{6}$/;
const VAPID_KEY_PATTERN = /^[A-Za-z0-9_-]{87}$/;

function hasText(value: unknown): value is string {
  return typeof value === 'string' && value.trim() !== '';
}

function textOr(value: unknown, fallback: string, report: Report = ignore): string {
  if (typeof value === 'string') return value;
  noteReplaced(value, report, 'text');
  return fallback;
}

/** A value that was written, but not in a form the page takes, is reported as replaced. */
function noteReplaced(value: unknown, report: Report, rule: Rule): void {
  if (value !== undefined && value !== null) report({ path: [], rule, effect: 'replaced' });
}

function colorOr(value: unknown, fallback: string, report: Report): string {
  if (typeof value === 'string' && COLOR_PATTERN.test(value)) return value;
  noteReplaced(value, report, 'colour');
  return fallback;
}

function httpsOrNull(value: unknown, report: Report): string | null {
  if (isHttpsUrl(value)) return value;
  noteReplaced(value, report, 'https');
  return null;
}

function lastIcon(icons: unknown, report: Report): string | null {
  if (!Array.isArray(icons)) {
    noteReplaced(icons, report, 'list');
    return null;
  }
  for (let index = icons.length - 1; index >= 0; index -= 1) {
    const icon: unknown = icons[index];
    if (isPlainObject(icon) && isHttpsUrl(icon.src)) return icon.src;
    report(
      isPlainObject(icon)
        ? { path: [index, 'src'], rule: 'https', effect: 'dropped' }
        : { path: [index], rule: 'object', effect: 'dropped' },
    );
  }
  return null;
}

function normaliseContact(value: unknown, report: Report): Contact {
  if (!isPlainObject(value)) noteReplaced(value, report, 'object');
  const contact = isPlainObject(value) ? value : {};
  return {
    address: textOr(contact.address, '', within(report, 'address')),
    phone: textOr(contact.phone, '', within(report, 'phone')),
    email: textOr(contact.email, '', within(report, 'email')),
  };
}

function normaliseLines(value: unknown, report: Report): string[] {
  if (!Array.isArray(value)) {
    noteReplaced(value, report, 'list');
    return [];
  }
  for (const [index, line] of value.entries()) {
    if (typeof line !== 'string') report({ path: [index], rule: 'text', effect: 'dropped' });
  }
  return value.filter((line): line is string => typeof line === 'string');
}

function normaliseSections(value: unknown, report: Report): SectionName[] {
  if (!Array.isArray(value)) {
    noteReplaced(value, report, 'list');
    return [];
  }
  for (const [index, name] of value.entries()) {
    if (!SECTION_NAMES.includes(name)) report({ path: [index], rule: 'choice', effect: 'dropped' });
    else if (value.indexOf(name) < index)
      report({ path: [index], rule: 'unique', effect: 'dropped' });
  }
  return SECTION_NAMES.filter((name) => value.includes(name));
}

export function normalisePush(value: unknown, report: Report = ignore): PushSettings | null {
  const refuse = (key: string, rule: Rule): null => {
    report({ path: [key], rule, effect: 'replaced' });
    return null;
  };
  if (!isPlainObject(value)) {
    noteReplaced(value, report, 'object');
    return null;
  }
  const {
    public_key: publicKey,
    subscribe_url: subscribeUrl,
    unsubscribe_url: unsubscribeUrl,
  } = value;
  if (typeof publicKey !== 'string' || !VAPID_KEY_PATTERN.test(publicKey)) {
    return refuse('public_key', 'key');
  }
  if (!isHttpsUrl(subscribeUrl)) return refuse('subscribe_url', 'https');
  if (!isHttpsUrl(unsubscribeUrl)) return refuse('unsubscribe_url', 'https');
  return { publicKey, subscribeUrl, unsubscribeUrl };
}

export function normaliseManifest(value: unknown, report: Report = ignore): TenantManifest {
  const refuse = (path: string[], rule: Rule): never => {
    report({ path, rule, effect: 'refused' });
    throw new TenantError(INVALID_MANIFEST_MESSAGE);
  };
  if (!isPlainObject(value)) return refuse([], 'object');
  const { name, site_url: siteUrl } = value;
  if (!hasText(name)) return refuse(['name'], 'non-blank');
  if (!isHttpsUrl(siteUrl)) return refuse(['site_url'], 'https');
  const field = (key: string) => within(report, key);
  if (!hasText(value.short_name)) noteReplaced(value.short_name, field('short_name'), 'non-blank');
  return {
    name,
    // A short name of blanks would leave the app bar without a title.
    shortName: hasText(value.short_name) ? value.short_name : name,
    description: textOr(value.description, '', field('description')),
    themeColor: colorOr(value.theme_color, DEFAULT_THEME_COLOR, field('theme_color')),
    backgroundColor: colorOr(
      value.background_color,
      DEFAULT_BACKGROUND_COLOR,
      field('background_color'),
    ),
    icon: lastIcon(value.icons, field('icons')),
    siteUrl,
    portalUrl: httpsOrNull(value.portal_url, field('portal_url')),
    accessibilityUrl: httpsOrNull(value.accessibility_url, field('accessibility_url')),
    notificationsUrl: httpsOrNull(value.notifications_url, field('notifications_url')),
    push: normalisePush(value.push, field('push')),
    contact: normaliseContact(value.contact, field('contact')),
    openingHours: normaliseLines(value.opening_hours, field('opening_hours')),
    sections: normaliseSections(value.sections, field('sections')),
  };
}

function isDateText(value: unknown): value is string {
  return typeof value === 'string' && parseDateText(value) !== null;
}

function normaliseAlert(item: unknown, report: Report): Alert | null {
  const drop = (path: string[], rule: Rule): null => {
    report({ path, rule, effect: 'dropped' });
    return null;
  };
  if (!isPlainObject(item)) return drop([], 'object');
  const { id, title, level, start } = item;
  if (typeof id !== 'number' || !Number.isInteger(id)) return drop(['id'], 'integer');
  if (typeof title !== 'string') return drop(['title'], 'text');
  if (!ALERT_LEVELS.includes(level as AlertLevel)) return drop(['level'], 'choice');
  if (!isDateText(start)) return drop(['start'], 'date');
  // An alert must say when it ends, if only with null: a missing field is a malformed item.
  const end = item.end;
  if (end === undefined) return drop(['end'], 'present');
  if (end !== null && !isDateText(end)) return drop(['end'], 'date');
  const text = textOr(item.text, '', within(report, 'text'));
  return { id, title, text, level: level as AlertLevel, start, end };
}

/**
 * The most alerts kept of one authority. An authority has a handful at a time; a document
 * listing tens of thousands would freeze every screen that lists them, and fill the store.
 */
export const MAX_ALERTS = 100;

/** The alerts that a list of items gives, and how many items were read to find them. */
function readAlerts(
  items: readonly unknown[],
  report: Report = ignore,
): { alerts: Alert[]; read: number } {
  const alerts: Alert[] = [];
  // The screens list alerts by id: a second alert with the same id would break the list.
  const ids = new Set<number>();
  let read = 0;
  while (read < items.length && alerts.length < MAX_ALERTS) {
    const alert = normaliseAlert(items[read], within(report, read));
    if (alert && ids.has(alert.id)) {
      report({ path: [read, 'id'], rule: 'unique', effect: 'dropped' });
    } else if (alert) {
      ids.add(alert.id);
      alerts.push(alert);
    }
    read += 1;
  }
  if (read < items.length) report({ path: [read], rule: 'limit', effect: 'dropped' });
  return { alerts, read };
}

export function normaliseAlerts(value: unknown, report: Report = ignore): Alert[] {
  if (!isPlainObject(value) || !Array.isArray(value.items)) {
    report({
      path: isPlainObject(value) ? ['items'] : [],
      rule: isPlainObject(value) ? 'list' : 'object',
      effect: 'refused',
    });
    return [];
  }
  return readAlerts(value.items, within(report, 'items')).alerts;
}

/** The site as a directory, so that relative document paths land under its own path. */
export function siteBase(site: string): URL {
  // The slash goes on the path, not the text: after a query or fragment it would be lost.
  const base = new URL(site);
  if (!base.pathname.endsWith('/')) base.pathname += '/';
  return base;
}

async function fetchDocument(fetchFn: typeof fetch, url: URL): Promise<unknown> {
  const response = await fetchFn(url.href, { credentials: 'omit' });
  if (!response.ok) throw new TenantError(statusMessage(response.status));
  return (await response.json()) as unknown;
}

async function fetchManifestDocument(fetchFn: typeof fetch, url: URL): Promise<unknown> {
  try {
    return await fetchDocument(fetchFn, url);
  } catch (error) {
    if (error instanceof TenantError) throw error;
    throw new TenantError(UNREACHABLE_MESSAGE);
  }
}

async function fetchAlertsDocument(fetchFn: typeof fetch, url: URL): Promise<unknown> {
  try {
    return await fetchDocument(fetchFn, url);
  } catch {
    return undefined;
  }
}

function cachedItems(alertsDocument: unknown): unknown {
  if (!isPlainObject(alertsDocument)) return [];
  const items = alertsDocument.items ?? [];
  // Items past the last alert kept would never be read back: they only take room in the store.
  return Array.isArray(items) ? items.slice(0, readAlerts(items).read) : items;
}

export function tenantKey(slug: string): string {
  return TENANT_KEY_PREFIX + slug;
}

export async function fetchTenant(
  entry: Pick<Collectivite, 'slug' | 'site'>,
  fetchFn: typeof fetch,
  store: LocalStore | null,
  now: number = Date.now(),
): Promise<TenantData> {
  const fetchedAt = now;
  let base: URL;
  try {
    base = siteBase(entry.site);
  } catch {
    throw new TenantError(UNREACHABLE_MESSAGE);
  }
  const manifestDocument = await fetchManifestDocument(fetchFn, new URL('app/manifest.json', base));
  const manifest = normaliseManifest(manifestDocument);
  const alertsDocument = manifest.sections.includes('alerts')
    ? await fetchAlertsDocument(fetchFn, new URL('app/alerts.json', base))
    : undefined;
  const data: TenantData = { manifest, alerts: normaliseAlerts(alertsDocument), fetchedAt };
  writeJson(store, tenantKey(entry.slug), {
    manifest: manifestDocument,
    alerts: cachedItems(alertsDocument),
    fetchedAt,
  });
  return data;
}

function isTimeValue(value: unknown): value is number {
  return typeof value === 'number' && !Number.isNaN(new Date(value).getTime());
}

export function readTenantCache(store: LocalStore | null, slug: string): TenantData | null {
  try {
    const cached: unknown = JSON.parse(readText(store, tenantKey(slug)) ?? 'null');
    // A time outside the range of dates could not be shown in the offline notice.
    if (!isPlainObject(cached) || !isTimeValue(cached.fetchedAt)) return null;
    return {
      manifest: normaliseManifest(cached.manifest),
      alerts: normaliseAlerts({ items: cached.alerts }),
      fetchedAt: cached.fetchedAt,
    };
  } catch {
    return null;
  }
}

const dateFormat = new Intl.DateTimeFormat('fr-FR', { dateStyle: 'long', timeStyle: 'short' });

/** A date in French with its time; empty when the value names no date. */
export function formatDate(value: string | number): string {
  const date = new Date(typeof value === 'string' ? (parseDateText(value) ?? NaN) : value);
  return Number.isNaN(date.getTime()) ? '' : dateFormat.format(date);
}
