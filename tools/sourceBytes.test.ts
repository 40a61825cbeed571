import { describe, expect, it } from 'vitest';
import { bytesBySource, decodeMappings, origin } from './sourceBytes';

describe('decodeMappings', () => {
  it('reads columns per line and source indexes across lines, long and negative steps included', () => {
    expect(decodeMappings('AAAA,G,GCAA;AAAA,oGDAA;;E')).toEqual([
      [
        { column: 0, source: 0 },
        { column: 3, source: null },
        { column: 6, source: 1 },
      ],
      [
        { column: 0, source: 1 },
        { column: 100, source: 0 },
      ],
      [],
      [{ column: 2, source: null }],
    ]);
  });
});

describe('bytesBySource', () => {
  it('puts every byte, in UTF-8, down to one source: an unmapped stretch to the next one on its line, else the previous', () => {
    // Line 1: "AAA" from a.ts, an unmapped template "tpl", then b.svelte's "BBB".
    // Line 2: a.ts's "CCC", then an unmapped "xx" at the end of the line.
    // Line 3: nothing mapped at all.
    const code = 'AAAtplBBB\nCCCxx\né!';
    const totals = bytesBySource(code, {
      sources: ['a.ts', 'b.svelte'],
      mappings: 'AAAA,G,GCAA;ADAA,G;A',
    });
    expect(Object.fromEntries(totals)).toEqual({
      'a.ts': 3 + 6,
      'b.svelte': 7,
      '(no source)': 3,
    });
    expect([...totals.values()].reduce((a, b) => a + b)).toBe(Buffer.byteLength(code));
  });
});

describe('origin', () => {
  it.each([
    ['node_modules/svelte/src/internal/client/runtime.js', 'Svelte runtime'],
    ['node_modules/clsx/dist/clsx.mjs', 'clsx'],
    ['node_modules/@capacitor/core/dist/index.js', '@capacitor/core'],
    ['documents/node_modules/svelte/src/index-client.js', 'Svelte runtime'],
    ['web/screens/Home.svelte', 'page (web/)'],
    ['documents/manifest.ts', 'document rules (documents/)'],
    ['\0vite/preload-helper.js', '\0vite/preload-helper.js'],
  ])('of %s is %s', (source, expected) => {
    expect(origin(source)).toBe(expected);
  });
});
