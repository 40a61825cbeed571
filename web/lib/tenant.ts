// Loading a tenant's documents for the page: fetched from its site, kept as received in the
// store, and read back from there when the network fails.
import {
  ALERTS_DOCUMENT,
  isPlainObject,
  MANIFEST_DOCUMENT,
  normaliseAlerts,
  normaliseManifest,
  readAlerts,
  siteBase,
  TenantError,
  type Alert,
  type Collectivite,
  type TenantManifest,
} from '@civora/documents';
import { readText, writeJson, type LocalStore } from './store';

export interface TenantData {
  manifest: TenantManifest;
  alerts: Alert[];
  fetchedAt: number;
}

export const UNREACHABLE_MESSAGE = 'Le site de la collectivité est injoignable.';

export function statusMessage(status: number): string {
  return `Le site de la collectivité ne répond pas (${status}).`;
}

export const TENANT_KEY_PREFIX = 'civora.tenant.';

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
  // Items of alerts not kept would never be read back: they only take room in the store.
  return Array.isArray(items) ? readAlerts(items).items : items;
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
  const manifestDocument = await fetchManifestDocument(fetchFn, new URL(MANIFEST_DOCUMENT, base));
  const manifest = normaliseManifest(manifestDocument);
  const alertsDocument = manifest.sections.includes('alerts')
    ? await fetchAlertsDocument(fetchFn, new URL(ALERTS_DOCUMENT, base))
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

/**
 * Alerts read apart from a load, by the alert polling, replace the cached ones: the stored copy
 * holds what was read last. The manifest and the time of its load stay; without a cached load
 * there is nothing to add them to.
 */
export function cacheReadAlerts(store: LocalStore | null, slug: string, alerts: Alert[]): void {
  try {
    const cached: unknown = JSON.parse(readText(store, tenantKey(slug)) ?? 'null');
    if (isPlainObject(cached)) writeJson(store, tenantKey(slug), { ...cached, alerts });
  } catch {
    // An unreadable cache stays as it is until the next load replaces it.
  }
}
