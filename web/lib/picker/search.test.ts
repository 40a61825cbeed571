import { describe, expect, it } from 'vitest';
import fc from 'fast-check';
import type { Collectivite } from '@civora/documents';
import { tenantEntry } from '../../../testing/web/builders';
import { buildSearchIndex, foldForSearch, searchOthers, type SearchIndex } from './search';

function entry(slug: string, name: string, type: Collectivite['type'] = 'commune'): Collectivite {
  return tenantEntry(slug, { name, type });
}

/** Every entry of an index, in its order. */
const inOrder = (index: SearchIndex) => searchOthers(index, '', []);

describe('foldForSearch', () => {
  it.each([
    ['Épinal', 'epinal'],
    ['EPINAL', 'epinal'],
    ['épinal', 'epinal'],
    ['Saint-Étienne', 'saint-etienne'],
    ['L’Haÿ-les-Roses', 'l’hay-les-roses'],
    ['ÇA ÔTÉ', 'ca ote'],
    ['Œuvre', 'œuvre'],
    ['e\u0301', 'e'],
  ])('%s folds to %s', (text, folded) => {
    expect(foldForSearch(text)).toBe(folded);
  });
});

describe('searchOthers', () => {
  const registry = Object.freeze([
    entry('ermont', 'Ermont'),
    entry('zillisheim', 'Zillisheim'),
    entry('ecouen', 'Écouen'),
    entry('abancourt-60', 'Abancourt'),
    entry('saint-etienne', 'Saint-Étienne'),
    entry('eaubonne', 'Eaubonne'),
    entry('abancourt-59', 'Abancourt'),
    entry('epinal', 'Épinal'),
    entry('cc-epinal', "Communauté d'agglomération d'Épinal", 'epci'),
    entry('padded', '  Padded  '),
  ]);
  const index = buildSearchIndex(registry);
  const slugs = (query: string, followed: string[] = []) =>
    searchOthers(index, query, followed).map((found) => found.slug);

  it('lists everything in French order, namesakes in registry order', () => {
    expect(slugs('')).toEqual([
      'padded',
      'abancourt-60',
      'abancourt-59',
      'cc-epinal',
      'eaubonne',
      'ecouen',
      'epinal',
      'ermont',
      'saint-etienne',
      'zillisheim',
    ]);
  });

  it.each<[string, string[]]>([
    ['epinal', ['cc-epinal', 'epinal']],
    ['EPINAL', ['cc-epinal', 'epinal']],
    ['Épinal', ['cc-epinal', 'epinal']],
    ['  épinal \n', ['cc-epinal', 'epinal']],
    ['etienne', ['saint-etienne']],
    ['st etienne', []],
    ['saint etienne', []],
    ['ermont', ['ermont']],
    ['  padded  ', ['padded']],
    ['d  ', ['padded', 'cc-epinal']],
    // Only names are searched, never slugs or types, and never across two names.
    ['cc-', []],
    ['epinalerm', []],
    ['ezil', []],
    ['epci', []],
    ['communaute', ['cc-epinal']],
    ['   ', slugs('')],
  ])('the query %j finds %j', (query, expected) => {
    expect(slugs(query)).toEqual(expected);
  });

  it('never lists a followed entry', () => {
    expect(slugs('', ['epinal', 'ermont', 'gone'])).not.toContain('epinal');
    expect(slugs('epinal', ['epinal'])).toEqual(['cc-epinal']);
    expect(
      slugs(
        '',
        registry.map((e) => e.slug),
      ),
    ).toEqual([]);
  });

  it('skips every copy of a followed slug in a list that repeats one', () => {
    const repeated = buildSearchIndex([
      entry('a', 'Alpha'),
      entry('b', 'Beta'),
      entry('a', 'Aleph'),
    ]);
    expect(searchOthers(repeated, '', ['a']).map((found) => found.name)).toEqual(['Beta']);
  });

  it('finds a name after a match that ran from the name before into it', () => {
    const index = buildSearchIndex([entry('xa', 'Xa'), entry('aab', 'Aab'), entry('ba', 'Ba')]);
    expect(searchOthers(index, 'aa', []).map((found) => found.slug)).toEqual(['aab']);
  });

  it('keeps registry order between names the collator finds equal but that fold apart', () => {
    const list = [
      entry('hidden-space', 'Ab\u200bc'),
      entry('plain', 'Abc'),
      entry('soft', 'Ab\u00adc'),
    ];
    expect(inOrder(buildSearchIndex(list)).map((found) => found.slug)).toEqual([
      'hidden-space',
      'plain',
      'soft',
    ]);
  });

  it('orders exactly as a stable sort with the French collator', () => {
    const collator = new Intl.Collator('fr');
    const letters = ['a', 'A', 'b', 'e', 'é', 'É', 'è', 'ê', 'E', 'œ', 'z', '1', '2'];
    // U+00AD and U+200B weigh nothing in collation, yet fold to themselves.
    const marks = ['-', ' ', "'", '’', '(', ')', '.', ',', '^', '\u00ad', '\u200b'];
    const name = fc
      .array(fc.constantFrom(...letters, ...marks), { minLength: 1, maxLength: 6 })
      .map((chars) => chars.join(''));
    fc.assert(
      fc.property(fc.array(name, { maxLength: 80 }), (names) => {
        const list = names.map((text, i) => entry(`e${i}`, text));
        const expected = [...list].sort((a, b) => collator.compare(a.name, b.name));
        expect(inOrder(buildSearchIndex(list))).toEqual(expected);
      }),
    );
  });

  it('keeps the sort for a registry with the same slugs and names, with its new records', () => {
    const before = [entry('b', 'Beta'), entry('a', 'Alpha'), entry('c', 'Gamma')];
    const old = buildSearchIndex(before);
    const refreshed = before.map((e) => ({ ...e, site: `https://new-${e.slug}.example/` }));
    const index = buildSearchIndex(refreshed, old);
    expect(inOrder(index)).toEqual([refreshed[1], refreshed[0], refreshed[2]]);
    expect(inOrder(index)[0]).toBe(refreshed[1]);
    expect(searchOthers(index, 'a', ['b']).map((e) => e.site)).toEqual([
      'https://new-a.example/',
      'https://new-c.example/',
    ]);
  });

  it.each<[string, (list: Collectivite[]) => Collectivite[]]>([
    ['a renamed entry', (list) => [list[0]!, { ...list[1]!, name: 'Zeta' }, list[2]!]],
    ['a new slug', (list) => [list[0]!, { ...list[1]!, slug: 'z' }, list[2]!]],
    ['another order', (list) => [list[1]!, list[0]!, list[2]!]],
    ['one entry more', (list) => [...list, entry('d', 'Delta')]],
  ])('sorts again after %s', (_, change) => {
    const before = [entry('b', 'Beta'), entry('a', 'Alpha'), entry('c', 'Gamma')];
    const after = change(before);
    const expected = buildSearchIndex(after);
    const index = buildSearchIndex(after, buildSearchIndex(before));
    expect(index).toStrictEqual(expected);
  });

  it('leaves the registry in its order', () => {
    expect(registry.map((e) => e.slug)[0]).toBe('ermont');
  });
});
