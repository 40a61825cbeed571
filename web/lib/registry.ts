import { ignore, within, type Report, type Rule } from './problems';
import { decodeRegistry, encodeRegistry } from './registryCodec';
import { isPlainObject, readText, writeText, type LocalStore } from './store';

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

export function validateCollectivite(value: unknown, report: Report = ignore): Collectivite | null {
  const refuse = (path: string[], rule: Rule): null => {
    report({ path, rule, effect: 'dropped' });
    return null;
  };
  if (!isPlainObject(value)) return refuse([], 'object');
  const { slug, name, type, site } = value;
  const epci = value.epci ?? null;
  if (typeof slug !== 'string' || !SLUG_PATTERN.test(slug)) return refuse(['slug'], 'slug');
  if (typeof name !== 'string' || name.trim() === '') return refuse(['name'], 'non-blank');
  if (type !== 'commune' && type !== 'epci') return refuse(['type'], 'choice');
  if (epci !== null && typeof epci !== 'string') return refuse(['epci'], 'text');
  if (epci !== null && type !== 'commune') return refuse(['epci'], 'commune-only');
  if (!isHttpsUrl(site)) return refuse(['site'], 'https');
  const portal = optionalUrl(value.portal);
  if (!portal.ok) return refuse(['portal'], 'https');
  const logo = optionalUrl(value.logo);
  if (!logo.ok) return refuse(['logo'], 'https');
  return { slug, name, type, epci, site, portal: portal.value, logo: logo.value };
}

export function validateRegistry(value: unknown, report: Report = ignore): Registry {
  if (!Array.isArray(value)) {
    report({ path: [], rule: 'list', effect: 'refused' });
    throw new RegistryError();
  }
  const kept = new Map<string, Collectivite>();
  const positions = new Map<Collectivite, number>();
  for (const [index, element] of value.entries()) {
    const entry = validateCollectivite(element, within(report, index));
    if (entry && kept.has(entry.slug)) {
      report({ path: [index, 'slug'], rule: 'unique', effect: 'dropped' });
    } else if (entry) {
      kept.set(entry.slug, entry);
      positions.set(entry, index);
    }
  }
  const entries = [...kept.values()];
  for (const entry of entries) {
    if (entry.epci !== null && kept.get(entry.epci)?.type !== 'epci') {
      report({ path: [positions.get(entry)!, 'epci'], rule: 'link', effect: 'replaced' });
      entry.epci = null;
    }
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
      return { registry: validateRegistry(decodeRegistry(JSON.parse(stored))), stored: true };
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
    // Most refreshes bring the list already stored: then nothing is written. A copy that does not
    // fit even so is not written either: the previous one stays.
    const text = encodeRegistry(registry);
    if (readText(store, REGISTRY_KEY) !== text) writeText(store, REGISTRY_KEY, text);
    return registry;
  } catch {
    return null;
  }
}
