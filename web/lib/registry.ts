// The page's registry: the stored copy, else the list built into the page, until a refresh from
// the registry host brings a newer one.
import { validateRegistry, type Collectivite, type Registry } from '@civora/documents';
import type { RegistryWork } from './registryWork';
import { nextTask } from './slices';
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

/** The registry to draw the first screen with, and what stands behind it. */
export interface StartRegistry {
  /** The built-in list when nothing is stored, else the followed entries kept for this moment. */
  registry: Registry;
  /** The stored copy's text, to be read once the first screen shows; null when there is none. */
  stored: string | null;
  /** A stored copy waits to be read with no followed entries kept to start with. */
  waiting: boolean;
}

// The followed entries, kept apart from the whole copy: the first screen needs them alone, and
// reading them takes no time, where the whole copy is read away from the first frame.
export const FOLLOWED_ENTRIES_KEY = 'civora.followedEntries';

function readFollowedEntries(store: LocalStore | null): Registry | null {
  try {
    return validateRegistry(JSON.parse(readText(store, FOLLOWED_ENTRIES_KEY) ?? 'null'));
  } catch {
    return null;
  }
}

/** Keeps the followed entries of the registry in use for the next start, in registry order. */
export function saveFollowedEntries(
  store: LocalStore | null,
  registry: readonly Collectivite[],
  followed: readonly string[],
): void {
  const slugs = new Set(followed);
  const text = JSON.stringify(registry.filter((entry) => slugs.has(entry.slug)));
  if (readText(store, FOLLOWED_ENTRIES_KEY) !== text) writeText(store, FOLLOWED_ENTRIES_KEY, text);
}

export function startRegistry(
  builtin: readonly Collectivite[],
  store: LocalStore | null,
): StartRegistry {
  const stored = readText(store, REGISTRY_KEY);
  if (!stored) return { registry: validateRegistry(builtin), stored: null, waiting: false };
  const followed = readFollowedEntries(store);
  return { registry: followed ?? [], stored, waiting: followed === null };
}

/** The stored copy's list, or the built-in list when there is no copy or it holds none. */
export async function loadStoredRegistry(
  builtin: readonly Collectivite[],
  text: string | null,
  work: RegistryWork,
): Promise<{ registry: Registry; stored: boolean }> {
  const ready = text ? await work.stored(text) : null;
  return ready
    ? { registry: ready.registry, stored: true }
    : { registry: validateRegistry(builtin), stored: false };
}

/**
 * The registry host's list, or null when there is none to use or it is the one the list in use
 * was made from. The new copy is stored on its own turn, apart from the list's use.
 */
export async function refreshRegistry(
  url: string,
  fetchFn: typeof fetch,
  store: LocalStore | null,
  work: RegistryWork,
): Promise<Registry | null> {
  try {
    const response = await fetchFn(url, { cache: 'no-cache', credentials: 'omit' });
    if (!response.ok) return null;
    const outcome = await work.document(await response.arrayBuffer());
    if (outcome === null || outcome === 'unchanged') return null;
    if (outcome.stored !== null) {
      await nextTask();
      // A copy that does not fit is not written: the previous one stays.
      writeText(store, REGISTRY_KEY, outcome.stored);
      await nextTask();
    }
    return outcome.registry;
  } catch {
    return null;
  }
}
