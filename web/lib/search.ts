import type { Collectivite } from './registry';

const DIACRITICS = /\p{Diacritic}/gu;

/** Accents and case never matter in a search: Épinal, EPINAL and épinal all fold to epinal. */
export function foldForSearch(text: string): string {
  return text.normalize('NFD').replace(DIACRITICS, '').toLowerCase();
}

/** A registry sorted by name in French order, with every name folded: built once per registry. */
export interface SearchIndex {
  readonly entries: readonly Collectivite[];
  readonly folded: readonly string[];
}

const collator = new Intl.Collator('fr');

/**
 * Sorting is the costly part (tens of thousands of collator comparisons), so it happens here
 * once; since filtering keeps relative order, every query's result is then already sorted. The
 * sort is stable, so namesakes keep their registry order.
 */
export function buildSearchIndex(registry: readonly Collectivite[]): SearchIndex {
  const entries = [...registry].sort((a, b) => collator.compare(a.name, b.name));
  return { entries, folded: entries.map((entry) => foldForSearch(entry.name)) };
}

/** The entries not followed whose folded name holds the folded, trimmed query, in French order. */
export function searchOthers(
  index: SearchIndex,
  query: string,
  followed: readonly string[],
): Collectivite[] {
  const needle = foldForSearch(query.trim());
  const skipped = new Set(followed);
  const { entries, folded } = index;
  const found: Collectivite[] = [];
  for (let i = 0; i < entries.length; i++) {
    const entry = entries[i]!;
    if (folded[i]!.includes(needle) && !skipped.has(entry.slug)) found.push(entry);
  }
  return found;
}
