import { describe, expect, it } from 'vitest';
import fc from 'fast-check';
import { finish } from '@civora/documents';
import { parseJsonSteps } from './jsonSteps';

/** What `JSON.parse` makes of a text: its value, or the kind of error it raises. */
function outcome(parse: (text: string) => unknown, text: string): unknown {
  try {
    return { value: parse(text) };
  } catch (error) {
    return { error: (error as Error).name };
  }
}

const stepped = (text: string) => finish(parseJsonSteps(text));

describe('JSON read in steps', () => {
  it('gives what JSON.parse gives for any JSON text, however spaced', () => {
    fc.assert(
      fc.property(fc.json(), fc.boolean(), (text, spaced) => {
        const written = spaced ? JSON.stringify(JSON.parse(text), null, '\t ') : text;
        expect(stepped(written)).toStrictEqual(JSON.parse(written));
      }),
      { numRuns: 500 },
    );
  });

  it('refuses what JSON.parse refuses, and accepts what it accepts, for texts cut or altered', () => {
    fc.assert(
      fc.property(fc.json(), fc.nat(), fc.string({ maxLength: 2 }), (text, at, inserted) => {
        const cut = at % (text.length + 1);
        const altered = text.slice(0, cut) + inserted + text.slice(cut + 1);
        expect(outcome(stepped, altered)).toStrictEqual(outcome(JSON.parse, altered));
      }),
      { numRuns: 2000 },
    );
  });

  it.each([
    ['an own __proto__ member', '{"__proto__": {"polluted": true}, "a": 1}'],
    ['a repeated key, the last one winning in the first place', '{"a": 1, "b": 2, "a": 3}'],
    ['escapes and a lone surrogate', '["\\u00e9\\n\\"", "\\ud800", "\ud83d\ude00"]'],
    ['numbers at the edges', '[-0, 1e400, 0.1e-2, 12345678901234567890]'],
    ['a deep nesting', '[{"a":'.repeat(500) + '1' + '}]'.repeat(500)],
  ])('reads %s as JSON.parse does', (_, text) => {
    expect(stepped(text)).toStrictEqual(JSON.parse(text));
  });

  it.each([
    ['nothing', ''],
    ['a raw line break in a string', '["a\nb"]'],
    ['a trailing comma', '[1,]'],
    ['text after the value', '[1] 2'],
    ['a byte order mark', '\ufeff[]'],
    ['a leading zero', '[01]'],
    ['an unclosed list', '[1, 2'],
  ])('refuses %s', (_, text) => {
    expect(() => JSON.parse(text)).toThrow(SyntaxError);
    expect(() => stepped(text)).toThrow(SyntaxError);
  });

  it('stops between values of a long list', () => {
    const steps = parseJsonSteps(JSON.stringify(Array.from({ length: 5000 }, (_, i) => i)));
    let stops = 0;
    while (steps.next().done === false) stops++;
    expect(stops).toBeGreaterThan(3);
  });
});
