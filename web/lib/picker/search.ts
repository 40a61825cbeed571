import { finish, type Collectivite, type Steps } from '@civora/documents';

const DIACRITICS = /\p{Diacritic}/gu;

/** Accents and case never matter in a search: Épinal, EPINAL and épinal all fold to epinal. */
export function foldForSearch(text: string): string {
  return text.normalize('NFD').replace(DIACRITICS, '').toLowerCase();
}

/**
 * A registry in French order by name, with every name folded: built once per registry, so that a
 * keystroke only searches. Filtering keeps relative order, so every result is sorted. It holds no
 * record or string per entry, only typed arrays and one long string, so that it crosses from the
 * worker at little cost and the page has nothing to rebuild from it.
 */
export interface SearchIndex {
  /** The registry indexed. */
  readonly source: readonly Collectivite[];
  /** The place in `source` of each entry, in French order. */
  readonly order: Int32Array;
  /** Every folded name in French order, end to end, and where each ends. */
  readonly folded: string;
  readonly ends: Int32Array;
}

/** What an index is made of, apart from the registry it indexes. */
export type IndexParts = Omit<SearchIndex, 'source'>;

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
 * The index of a registry. Given the index of the registry it replaces, and when the two hold the
 * same slugs and names in the same order (a registry refresh that changed no name), the sort is
 * kept for the new registry.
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
  if (previous && sameNames(previous.source, registry)) return { ...previous, source: registry };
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
  const ends = new Int32Array(sorted.length);
  let end = 0;
  sorted.forEach((item, position) => (ends[position] = end += item.folded.length));
  return {
    source: registry,
    order: Int32Array.from(sorted, (item) => item.i),
    folded: sorted.map((item) => item.folded).join(''),
    ends,
  };
}

/** The entry at a position of the index. */
export function entryAt(index: SearchIndex, position: number): Collectivite {
  return index.source[index.order[position]!]!;
}

/**
 * A mark for each position of the index whose entry is followed. Slugs are compared one by one:
 * hashing every slug of a national registry for a set would cost the page a long pause.
 */
export function followedPositions(index: SearchIndex, followed: readonly string[]): Uint8Array {
  const marks = new Uint8Array(index.order.length);
  if (followed.length === 0) return marks;
  for (let position = 0; position < marks.length; position++) {
    if (followed.includes(entryAt(index, position).slug)) marks[position] = 1;
  }
  return marks;
}

/**
 * Positions in the index of the entries not `skipped` whose folded name holds the folded, trimmed
 * query, in French order. The names are searched as the one string they are kept in, so a
 * keystroke over the whole of France reads no entry and stays far below a frame.
 */
export function matchPositions(index: SearchIndex, query: string, skipped: Uint8Array): Int32Array {
  const needle = foldForSearch(query.trim());
  const { folded, ends } = index;
  const found = new Int32Array(ends.length);
  let count = 0;
  if (needle === '') {
    for (let position = 0; position < ends.length; position++) {
      if (skipped[position] === 0) found[count++] = position;
    }
    return found.subarray(0, count);
  }
  let position = 0;
  let at = folded.indexOf(needle);
  while (at >= 0) {
    while (ends[position]! <= at) position++;
    const end = ends[position]!;
    // A match that runs into the next name is none; nor can a later one in this name fit. Either
    // way, the search goes on from the next name.
    if (at + needle.length <= end && skipped[position] === 0) found[count++] = position;
    at = folded.indexOf(needle, end);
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
  return Array.from(matches.subarray(start, end), (position) => entryAt(index, position));
}

/** The other entries for a query, in French order. */
export function searchOthers(
  index: SearchIndex,
  query: string,
  followed: readonly string[],
): Collectivite[] {
  return entriesAt(index, matchPositions(index, query, followedPositions(index, followed)));
}
