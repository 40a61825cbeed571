import { isPlainObject, type Collectivite } from '@civora/documents';
import { readText, writeJson, type LocalStore } from './store';
import { entriesWithSlugs } from './registry/slugs';

export interface FollowingState {
  followed: string[];
  current: string | null;
  declined: string[];
}

export const FOLLOWING_KEY = 'civora.following';

function defaultState(): FollowingState {
  return { followed: [], current: null, declined: [] };
}

/**
 * Known slugs of a stored list, each once, in stored order; anything else counts as empty.
 * Without a set of known slugs every slug is kept.
 */
function cleanSlugs(value: unknown, known: ReadonlySet<string> | null): string[] {
  if (!Array.isArray(value)) return [];
  const kept = new Set<string>();
  for (const element of value) {
    if (typeof element === 'string' && (known === null || known.has(element))) kept.add(element);
  }
  return [...kept];
}

/** The slugs of stored lists that the registry holds. */
function knownSlugs(registry: readonly Collectivite[], lists: unknown[]): Set<string> {
  const wanted = lists
    .flatMap((list): unknown[] => (Array.isArray(list) ? list : []))
    .filter((s) => typeof s === 'string');
  return new Set(entriesWithSlugs(registry, wanted).map((entry) => entry.slug));
}

/**
 * The stored state, its slugs checked against the registry. Without a registry to check them
 * against (the built-in list stands in for a stored copy that could not be read), every slug is
 * kept: checked against that list, the user's next choice would store away every other one.
 */
export function loadFollowing(
  store: LocalStore | null,
  registry: readonly Collectivite[] | null,
): FollowingState {
  let stored: unknown;
  try {
    stored = JSON.parse(readText(store, FOLLOWING_KEY) ?? '{}');
  } catch {
    return defaultState();
  }
  const fields = isPlainObject(stored) ? stored : {};
  const known = registry && knownSlugs(registry, [fields.followed, fields.declined]);
  const followed = cleanSlugs(fields.followed, known);
  const declined = cleanSlugs(fields.declined, known);
  const current =
    typeof fields.current === 'string' && followed.includes(fields.current)
      ? fields.current
      : (followed[0] ?? null);
  return { followed, current, declined };
}

export function saveFollowing(store: LocalStore | null, state: FollowingState): void {
  const { followed, current, declined } = state;
  writeJson(store, FOLLOWING_KEY, { followed, current, declined });
}

export function followAndChoose(state: FollowingState, slug: string): FollowingState {
  const isFollowed = state.followed.includes(slug);
  if (isFollowed && state.current === slug) return state;
  return {
    followed: isFollowed ? state.followed : [...state.followed, slug],
    current: slug,
    declined: state.declined,
  };
}

export function followOnly(state: FollowingState, slug: string): FollowingState {
  if (state.followed.includes(slug)) return state;
  return { ...state, followed: [...state.followed, slug] };
}

export function unfollow(state: FollowingState, slug: string): FollowingState {
  if (!state.followed.includes(slug)) return state;
  const followed = state.followed.filter((followedSlug) => followedSlug !== slug);
  // The first remaining authority, not the previous one: the list's head is the user's oldest choice.
  const current = state.current === slug ? (followed[0] ?? null) : state.current;
  return { followed, current, declined: state.declined };
}

export function decline(state: FollowingState, slug: string): FollowingState {
  if (state.declined.includes(slug)) return state;
  return { ...state, declined: [...state.declined, slug] };
}

export function epciProposal(
  state: FollowingState,
  registry: readonly Collectivite[],
  slug: string,
): Collectivite | null {
  const picked = registry.find((entry) => entry.slug === slug);
  if (!picked?.epci) return null;
  const epciSlug = picked.epci;
  const epci = registry.find((entry) => entry.slug === epciSlug);
  // A registry that skipped validation could link a commune to a commune; never propose that.
  if (!epci || epci.type !== 'epci') return null;
  if (state.followed.includes(epci.slug) || state.declined.includes(epci.slug)) return null;
  return epci;
}
