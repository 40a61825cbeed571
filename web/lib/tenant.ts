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

const ALERT_LEVELS: readonly AlertLevel[] = ['urgent', 'important', 'information'];
const COLOR_PATTERN = /^#[0-9a-fA-F]{6}$/;
const VAPID_KEY_PATTERN = /^[A-Za-z0-9_-]{87}$/;

function hasText(value: unknown): value is string {
  return typeof value === 'string' && value.trim() !== '';
}

function textOr(value: unknown, fallback: string): string {
  return typeof value === 'string' ? value : fallback;
}

function colorOr(value: unknown, fallback: string): string {
  return typeof value === 'string' && COLOR_PATTERN.test(value) ? value : fallback;
}

function httpsOrNull(value: unknown): string | null {
  return isHttpsUrl(value) ? value : null;
}

function lastIcon(icons: unknown): string | null {
  if (!Array.isArray(icons)) return null;
  for (let index = icons.length - 1; index >= 0; index -= 1) {
    const icon: unknown = icons[index];
    if (isPlainObject(icon) && isHttpsUrl(icon.src)) return icon.src;
  }
  return null;
}

function normaliseContact(value: unknown): Contact {
  const contact = isPlainObject(value) ? value : {};
  return {
    address: textOr(contact.address, ''),
    phone: textOr(contact.phone, ''),
    email: textOr(contact.email, ''),
  };
}

function normaliseSections(value: unknown): SectionName[] {
  if (!Array.isArray(value)) return [];
  return SECTION_NAMES.filter((name) => value.includes(name));
}

export function normalisePush(value: unknown): PushSettings | null {
  if (!isPlainObject(value)) return null;
  const {
    public_key: publicKey,
    subscribe_url: subscribeUrl,
    unsubscribe_url: unsubscribeUrl,
  } = value;
  if (typeof publicKey !== 'string' || !VAPID_KEY_PATTERN.test(publicKey)) return null;
  if (!isHttpsUrl(subscribeUrl) || !isHttpsUrl(unsubscribeUrl)) return null;
  return { publicKey, subscribeUrl, unsubscribeUrl };
}

export function normaliseManifest(value: unknown): TenantManifest {
  if (!isPlainObject(value)) throw new TenantError(INVALID_MANIFEST_MESSAGE);
  const { name, site_url: siteUrl } = value;
  if (!hasText(name) || !isHttpsUrl(siteUrl)) throw new TenantError(INVALID_MANIFEST_MESSAGE);
  return {
    name,
    // A short name of blanks would leave the app bar without a title.
    shortName: hasText(value.short_name) ? value.short_name : name,
    description: textOr(value.description, ''),
    themeColor: colorOr(value.theme_color, DEFAULT_THEME_COLOR),
    backgroundColor: colorOr(value.background_color, DEFAULT_BACKGROUND_COLOR),
    icon: lastIcon(value.icons),
    siteUrl,
    portalUrl: httpsOrNull(value.portal_url),
    accessibilityUrl: httpsOrNull(value.accessibility_url),
    notificationsUrl: httpsOrNull(value.notifications_url),
    push: normalisePush(value.push),
    contact: normaliseContact(value.contact),
    openingHours: Array.isArray(value.opening_hours)
      ? value.opening_hours.filter((line): line is string => typeof line === 'string')
      : [],
    sections: normaliseSections(value.sections),
  };
}

function isDateText(value: unknown): value is string {
  return typeof value === 'string' && !Number.isNaN(Date.parse(value));
}

function normaliseAlert(item: unknown): Alert | null {
  if (!isPlainObject(item)) return null;
  const { id, title, level, start } = item;
  if (typeof id !== 'number' || !Number.isInteger(id)) return null;
  if (typeof title !== 'string') return null;
  if (!ALERT_LEVELS.includes(level as AlertLevel)) return null;
  if (!isDateText(start)) return null;
  // An alert must say when it ends, if only with null: a missing field is a malformed item.
  const end = item.end;
  if (end !== null && !isDateText(end)) return null;
  return { id, title, text: textOr(item.text, ''), level: level as AlertLevel, start, end };
}

/**
 * The most alerts kept of one authority. An authority has a handful at a time; a document
 * listing tens of thousands would freeze every screen that lists them, and fill the store.
 */
const MAX_ALERTS = 100;

/** The alerts that a list of items gives, and how many items were read to find them. */
function readAlerts(items: readonly unknown[]): { alerts: Alert[]; read: number } {
  const alerts: Alert[] = [];
  // The screens list alerts by id: a second alert with the same id would break the list.
  const ids = new Set<number>();
  let read = 0;
  while (read < items.length && alerts.length < MAX_ALERTS) {
    const alert = normaliseAlert(items[read]);
    read += 1;
    if (alert && !ids.has(alert.id)) {
      ids.add(alert.id);
      alerts.push(alert);
    }
  }
  return { alerts, read };
}

export function normaliseAlerts(value: unknown): Alert[] {
  if (!isPlainObject(value) || !Array.isArray(value.items)) return [];
  return readAlerts(value.items).alerts;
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
  const date = new Date(value);
  return Number.isNaN(date.getTime()) ? '' : dateFormat.format(date);
}
