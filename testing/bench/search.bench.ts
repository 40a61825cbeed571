// @vitest-environment node
import { bench, describe } from 'vitest';
import { bigRegistry } from '../../tools/bigRegistry';
import { validateRegistry } from '@civora/documents';
import { encodeRegistry } from '../../web/lib/registry/prepare/codec';
import { finish } from '@civora/documents';
import { prepareStored, wholeEngine } from '../../web/lib/registry/prepare/fromText';
import {
  buildSearchIndex,
  entriesAt,
  followedPositions,
  matchPositions,
  searchOthers,
} from '../../web/lib/picker/search';

// The registry as it arrives over the network: plain parsed JSON, not yet validated.
const source: unknown[] = JSON.parse(JSON.stringify(bigRegistry()));
const registry = validateRegistry(source);
if (registry.length !== source.length) {
  throw new Error(`validation dropped ${source.length - registry.length} generated entries`);
}
const index = buildSearchIndex(registry);
const followed = registry.filter((_, i) => i % 9000 === 0).map((entry) => entry.slug);
// About the rows the picker draws for a window of the list.
const FIRST_ROWS = 30;
const stored = encodeRegistry(registry);

console.log(
  `registry: ${registry.length} entries (${registry.filter((e) => e.type === 'epci').length} EPCI), ` +
    `${registry.filter((e) => e.epci !== null).length} communes linked to an EPCI`,
);

describe(`whole registry (${source.length} entries)`, () => {
  bench('validateRegistry', () => {
    validateRegistry(source);
  });
  bench('encodeRegistry (the stored copy, at each refresh)', () => {
    encodeRegistry(registry);
  });
  bench('the stored copy read (parse, decode, validate: at each start, in the worker)', () => {
    finish(prepareStored(stored, wholeEngine, false));
  });
  bench('buildSearchIndex (fold and sort, once per registry)', () => {
    buildSearchIndex(registry);
  });
});

// What each `input` event of the search field costs, one letter more at each step.
const words = ['montagne', 'épinalée', 'saintété', 'zzzzzzzz'];
const queries = [
  '',
  ...new Set(words.flatMap((word) => [...word].map((_, i) => word.slice(0, i + 1)))),
];
const skipped = followedPositions(index, followed);
const found = (query: string) => matchPositions(index, query, skipped).length;

describe('per keystroke: filter in French order, and the first rows', () => {
  for (const query of queries) {
    bench(`${JSON.stringify(query)} (${found(query)} found)`, () => {
      entriesAt(index, matchPositions(index, query, skipped), 0, FIRST_ROWS);
    });
  }
});

describe('per keystroke, every match as a list of entries', () => {
  for (const query of ['', 'a', 'é', 's', 'sa', 'mont']) {
    bench(`searchOthers ${JSON.stringify(query)} (${found(query)} found)`, () => {
      searchOthers(index, query, followed);
    });
  }
});
