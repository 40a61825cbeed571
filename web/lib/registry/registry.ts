// The page's registry: the stored copy, else the list built into the page, until a refresh from
// the registry host brings a newer one.
import { validateRegistry, type Collectivite, type Registry } from '@civora/documents';
import type { RegistryWork } from './pageWork';
import { nextTask } from '../steps/slices';
import { entriesWithSlugs } from './slugs';
import { readText, removeText, writeText, type LocalStore } from '../store';

/** The stored copy, where IndexedDB cannot keep it, and as earlier versions of the page kept it. */
export const REGISTRY_KEY = 'civora.registry';
/** Set once the stored copy is in IndexedDB: the first screen must know it before reading it. */
export const REGISTRY_IN_DATABASE_KEY = 'civora.registryInDatabase';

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
  /**
   * The stored copy, to be read once the first screen shows: `text` is the copy still held in
   * localStorage, null when it is in IndexedDB. Null when nothing is stored.
   */
  stored: { text: string | null } | null;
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
  const text = JSON.stringify(entriesWithSlugs(registry, followed));
  if (readText(store, FOLLOWED_ENTRIES_KEY) !== text) writeText(store, FOLLOWED_ENTRIES_KEY, text);
}

export function startRegistry(
  builtin: readonly Collectivite[],
  store: LocalStore | null,
): StartRegistry {
  // A copy still in localStorage is the newest: it is written there only when IndexedDB fails.
  const text = readText(store, REGISTRY_KEY) || null;
  if (text === null && readText(store, REGISTRY_IN_DATABASE_KEY) === null) {
    return { registry: validateRegistry(builtin), stored: null, waiting: false };
  }
  const followed = readFollowedEntries(store);
  return { registry: followed ?? [], stored: { text }, waiting: followed === null };
}

/**
 * Once the copy is in IndexedDB, localStorage no longer holds it. The mark is set first: should
 * the page stop in between, the next start finds both and moves the copy again. A storage full
 * with the copy may refuse even the mark until the copy is gone.
 */
function copyInDatabase(store: LocalStore | null): void {
  writeText(store, REGISTRY_IN_DATABASE_KEY, '1');
  const marked = readText(store, REGISTRY_IN_DATABASE_KEY) !== null;
  removeText(store, REGISTRY_KEY);
  if (!marked) writeText(store, REGISTRY_IN_DATABASE_KEY, '1');
}

/** The stored copy's list, or the built-in list when there is no copy or it holds none. */
export async function loadStoredRegistry(
  builtin: readonly Collectivite[],
  stored: { text: string | null } | null,
  work: RegistryWork,
  store: LocalStore | null,
): Promise<{ registry: Registry; stored: boolean }> {
  const ready = stored ? await work.stored(stored.text) : null;
  if (ready?.inDatabase && stored?.text !== null) copyInDatabase(store);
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
  const outcome = await work.refresh(url, fetchFn);
  if (outcome === null || outcome === 'unchanged') return null;
  if (outcome.inDatabase) {
    copyInDatabase(store);
  } else if (outcome.stored !== null) {
    await nextTask();
    // A copy that does not fit is not written: the previous one stays.
    writeText(store, REGISTRY_KEY, outcome.stored);
    await nextTask();
  }
  return outcome.registry;
}
