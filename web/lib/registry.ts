import { isPlainObject, readText, writeJson, type LocalStore } from './store';

export type CollectiviteType = 'commune' | 'epci';

export interface Collectivite {
  slug: string;
  name: string;
  type: CollectiviteType;
  epci: string | null;
  site: string;
  portal: string | null;
  logo: string | null;
}

export type Registry = Collectivite[];

export class RegistryError extends Error {
  constructor(message = 'Le registre des collectivités n’est pas une liste.') {
    super(message);
    this.name = 'RegistryError';
  }
}

export const REGISTRY_KEY = 'civora.registry';

const SLUG_PATTERN = /^[a-z0-9]+(?:-[a-z0-9]+)*$/;

export function isHttpsUrl(value: unknown): value is string {
  if (typeof value !== 'string') return false;
  try {
    return new URL(value).protocol === 'https:';
  } catch {
    return false;
  }
}

function optionalUrl(value: unknown): { ok: boolean; value: string | null } {
  if (value === undefined || value === null) return { ok: true, value: null };
  return isHttpsUrl(value) ? { ok: true, value } : { ok: false, value: null };
}

export function validateCollectivite(value: unknown): Collectivite | null {
  if (!isPlainObject(value)) return null;
  const { slug, name, type, site } = value;
  const epci = value.epci ?? null;
  if (typeof slug !== 'string' || !SLUG_PATTERN.test(slug)) return null;
  if (typeof name !== 'string' || name.trim() === '') return null;
  if (type !== 'commune' && type !== 'epci') return null;
  if (epci !== null && (typeof epci !== 'string' || type !== 'commune')) return null;
  if (!isHttpsUrl(site)) return null;
  const portal = optionalUrl(value.portal);
  const logo = optionalUrl(value.logo);
  if (!portal.ok || !logo.ok) return null;
  return { slug, name, type, epci, site, portal: portal.value, logo: logo.value };
}

export function validateRegistry(value: unknown): Registry {
  if (!Array.isArray(value)) throw new RegistryError();
  const kept = new Map<string, Collectivite>();
  for (const element of value) {
    const entry = validateCollectivite(element);
    if (entry && !kept.has(entry.slug)) kept.set(entry.slug, entry);
  }
  const entries = [...kept.values()];
  for (const entry of entries) {
    if (entry.epci !== null && kept.get(entry.epci)?.type !== 'epci') entry.epci = null;
  }
  return entries;
}

export const DEMO_SITE = 'https://demo.civora.fr/';

export const builtinRegistry: readonly Collectivite[] = Object.freeze([
  Object.freeze({
    slug: 'demo-collectivite',
    name: 'Démo Collectivité',
    type: 'commune' as const,
    epci: null,
    site: DEMO_SITE,
    portal: null,
    logo: null,
  }),
]);

/** The registry to start with, and whether it is the stored copy rather than the built-in list. */
export interface StartRegistry {
  registry: Registry;
  stored: boolean;
}

export function loadRegistry(
  builtin: readonly Collectivite[],
  store: LocalStore | null,
): StartRegistry {
  const stored = readText(store, REGISTRY_KEY);
  if (stored) {
    try {
      return { registry: validateRegistry(JSON.parse(stored)), stored: true };
    } catch {
      // An unreadable copy counts as no copy.
    }
  }
  return { registry: validateRegistry(builtin), stored: false };
}

export async function refreshRegistry(
  url: string,
  fetchFn: typeof fetch,
  store: LocalStore | null,
): Promise<Registry | null> {
  try {
    const response = await fetchFn(url, { cache: 'no-cache', credentials: 'omit' });
    if (!response.ok) return null;
    const registry = validateRegistry(await response.json());
    // A list with no usable entry is a publishing mistake, not the end of every authority:
    // applied, it would make every user lose the authorities they follow.
    if (registry.length === 0) return null;
    writeJson(store, REGISTRY_KEY, registry);
    return registry;
  } catch {
    return null;
  }
}

/** The registry document on the registry host chosen at build time. */
export const REGISTRY_URL = `${__REGISTRY_HOST__}/app/registry.json`;
