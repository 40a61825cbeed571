// The page's registry: the stored copy, else the list built into the page, until a refresh from
// the registry host brings a newer one.
import { validateRegistry, type Collectivite, type Registry } from '@civora/documents';
import { decodeRegistry, encodeRegistry } from './registryCodec';
import { readText, writeText, type LocalStore } from './store';

export const REGISTRY_KEY = 'civora.registry';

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
    // A list with no usable entry is a publishing mistake, not the end of every tenant:
    // applied, it would make every user lose the tenants they follow.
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
