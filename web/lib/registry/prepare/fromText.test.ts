// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { finish } from '@civora/documents';
import { tenantEntry } from '../../../../testing/web/builders';
import { encodeRegistry } from './codec';
import { prepareDocument, prepareStored, wholeEngine, type Engine } from './fromText';

const list = [tenantEntry('ermont'), tenantEntry('epinal')];
const bytes = (text: string) => new TextEncoder().encode(text);

// An engine with a fault of the code's own, met once the text is read.
const faultySort: Engine = {
  ...wholeEngine,
  sort: () => {
    throw new TypeError('items.sort is not a function');
  },
};

const read = {
  stored: (text: string, engine: Engine) => finish(prepareStored(text, engine, true)),
  document: (text: string, engine: Engine) =>
    finish(prepareDocument(bytes(text), null, engine, true)),
};

describe('registry preparation', () => {
  it.each([
    ['stored', 'a copy that is not JSON', '{"format":'],
    ['stored', 'a copy whose JSON is no list', '{"registry":[]}'],
    ['document', 'a document that is not JSON', '<html>Maintenance</html>'],
    ['document', 'a document whose JSON is no list', '{"collectivites":[]}'],
    ['document', 'a list with no usable entry', '[{"slug":"Ermont"}]'],
  ] as const)('finds no list in %s text: %s', (kind, _case, text) => {
    expect(read[kind](text, wholeEngine)).toBeNull();
  });

  it.each([
    ['stored', encodeRegistry(list)],
    ['document', JSON.stringify(list)],
  ] as const)('lets a fault of its own code through from a %s text', (kind, text) => {
    expect(read[kind](text, wholeEngine)).not.toBeNull();
    expect(() => read[kind](text, faultySort)).toThrow(
      new TypeError('items.sort is not a function'),
    );
  });
});
