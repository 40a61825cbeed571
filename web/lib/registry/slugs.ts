import type { Collectivite } from '@civora/documents';

/**
 * The entries of a registry whose slug is one of `slugs`, in registry order. The slugs wanted are
 * few, and compared one by one: a set would hash every slug of a national registry, which costs
 * the page a pause of tens of milliseconds the first time it reads a new list.
 */
export function entriesWithSlugs(
  registry: readonly Collectivite[],
  slugs: readonly string[],
): Collectivite[] {
  return slugs.length === 0 ? [] : registry.filter((entry) => slugs.includes(entry.slug));
}
