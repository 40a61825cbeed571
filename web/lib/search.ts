import { finish, type Collectivite, type Steps } from '@civora/documents';

const DIACRITICS = /\p{Diacritic}/gu;

/** Accents and case never matter in a search: Épinal, EPINAL and épinal all fold to epinal. */
export function foldForSearch(text: string): string {
  return text.normalize('NFD').replace(DIACRITICS, '').toLowerCase();
}

/**
 * A registry sorted by name in French order, with every name folded: built once per registry, so
 * that a keystroke only filters. Filtering keeps relative order, so every result is sorted.
 */
export interface SearchIndex {
  readonly entries: readonly Collectivite[];
  readonly folded: readonly string[];
  /** Positions in `entries` of each slug (a list, should a slug ever repeat). */
  readonly positions: ReadonlyMap<string, readonly number[]>;
  /** The registry indexed, and the place in it of each of `entries`. */
  readonly source: readonly Collectivite[];
  readonly order: Int32Array;
}

/** True when both lists hold the same slugs and names in the same order. */
function sameNames(a: readonly Collectivite[], b: readonly Collectivite[]): boolean {
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) {
    if (a[i]!.slug !== b[i]!.slug || a[i]!.name !== b[i]!.name) return false;
  }
  return true;
}

// Made on first use: creating a collator loads the locale's collation data, which start-up
// does not need unless the picker shows.
let collator: Intl.Collator | undefined;

/** A stable sort that may stop between steps. */
export type Sorter = <T>(items: readonly T[], compare: (a: T, b: T) => number) => Steps<T[]>;

/** The engine's own sort, in one step: where nothing else waits for the thread. */
// eslint-disable-next-line require-yield
export function* engineSort<T>(items: readonly T[], compare: (a: T, b: T) => number): Steps<T[]> {
  return [...items].sort(compare);
}

// Names folded between two steps.
const NAMES_PER_STEP = 512;

/**
 * What an index is made of, in a form that crosses to another thread at little cost: the place
 * in the registry of each entry in French order, and their folded names end to end.
 */
export interface IndexParts {
  readonly order: Int32Array;
  readonly folded: string;
  /** Where each folded name ends in `folded`. */
  readonly ends: Int32Array;
}

/**
 * The index of a registry. Given the index of the registry it replaces, and when the two hold the
 * same slugs and names in the same order (a registry refresh that changed no name), the sort is
 * kept and only the entries are taken from the new registry.
 */
export function buildSearchIndex(
  registry: readonly Collectivite[],
  previous?: SearchIndex,
): SearchIndex {
  return finish(buildSearchIndexSteps(registry, previous, engineSort));
}

export function* buildSearchIndexSteps(
  registry: readonly Collectivite[],
  previous: SearchIndex | undefined,
  sort: Sorter,
): Steps<SearchIndex> {
  if (previous && sameNames(previous.source, registry)) {
    const entries = Array.from(previous.order, (i) => registry[i]!);
    return { ...previous, entries, source: registry };
  }
  const items: Array<{ entry: Collectivite; i: number; folded: string }> = [];
  for (const [i, entry] of registry.entries()) {
    if (i % NAMES_PER_STEP === NAMES_PER_STEP - 1) yield;
    items.push({ entry, i, folded: foldForSearch(entry.name) });
  }
  // Tens of thousands of names cost hundreds of thousands of collator comparisons. Folded names
  // already order nearly every pair as the collator does, so a cheap sort on them first hands the
  // collator sort long ordered runs, which it merges with about one comparison per name. The
  // registry position breaks ties in both sorts, so the result is the stable collation order
  // whatever the first sort did.
  const cheap = yield* sort(items, (a, b) =>
    a.folded < b.folded ? -1 : a.folded > b.folded ? 1 : a.i - b.i,
  );
  const { compare } = (collator ??= new Intl.Collator('fr'));
  const sorted = yield* sort(cheap, (a, b) => compare(a.entry.name, b.entry.name) || a.i - b.i);
  return yield* indexSteps(
    registry,
    Int32Array.from(sorted, (item) => item.i),
    sorted.map((item) => item.folded),
  );
}

/** The index of `registry` with its entries in `order`, whose folded names are `folded`. */
function* indexSteps(
  registry: readonly Collectivite[],
  order: Int32Array,
  folded: string[],
): Steps<SearchIndex> {
  const positions = new Map<string, number[]>();
  const entries: Collectivite[] = [];
  for (let position = 0; position < order.length; position++) {
    if (position % NAMES_PER_STEP === NAMES_PER_STEP - 1) yield;
    const entry = registry[order[position]!]!;
    entries.push(entry);
    const known = positions.get(entry.slug);
    if (known) known.push(position);
    else positions.set(entry.slug, [position]);
  }
  return { entries, folded, positions, source: registry, order };
}

/** An index as parts to hand to another thread. */
export function indexParts(index: SearchIndex): IndexParts {
  const ends = new Int32Array(index.folded.length);
  let end = 0;
  index.folded.forEach((name, k) => (ends[k] = end += name.length));
  return { order: index.order, folded: index.folded.join(''), ends };
}

/** The index of `registry` from the parts that another thread made of it. */
export function* indexFromParts(
  registry: readonly Collectivite[],
  parts: IndexParts,
): Steps<SearchIndex> {
  const folded: string[] = [];
  let start = 0;
  for (const [k, end] of parts.ends.entries()) {
    if (k % NAMES_PER_STEP === NAMES_PER_STEP - 1) yield;
    folded.push(parts.folded.slice(start, end));
    start = end;
  }
  return yield* indexSteps(registry, parts.order, folded);
}

/**
 * Positions in `index.entries` of the entries not followed whose folded name holds the folded,
 * trimmed query, in French order. Only folded names and a mask are read, never the entries
 * themselves, so a keystroke over the whole of France stays far below a frame.
 */
export function matchPositions(
  index: SearchIndex,
  query: string,
  followed: readonly string[],
): Int32Array {
  const needle = foldForSearch(query.trim());
  const { folded, positions } = index;
  const skipped = new Uint8Array(folded.length);
  for (const slug of followed) {
    for (const position of positions.get(slug) ?? []) skipped[position] = 1;
  }
  const found = new Int32Array(folded.length);
  let count = 0;
  for (let i = 0; i < folded.length; i++) {
    if (skipped[i] === 0 && folded[i]!.includes(needle)) found[count++] = i;
  }
  return found.subarray(0, count);
}

/** The entries at `matches[start]` up to, not including, `matches[end]`. */
export function entriesAt(
  index: SearchIndex,
  matches: Int32Array,
  start = 0,
  end = matches.length,
): Collectivite[] {
  return Array.from(matches.subarray(start, end), (position) => index.entries[position]!);
}

/** The other entries for a query, in French order. */
export function searchOthers(
  index: SearchIndex,
  query: string,
  followed: readonly string[],
): Collectivite[] {
  return entriesAt(index, matchPositions(index, query, followed));
}
