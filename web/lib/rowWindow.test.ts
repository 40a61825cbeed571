import { describe, expect, it } from 'vitest';
import { layOut, Pitches, visibleRange, withFocus } from './rowWindow';

const keys = (count: number, prefix = 'r') => Array.from({ length: count }, (_, i) => prefix + i);

describe('visibleRange over rows of 50 px, a view of 200 px and a margin of 2 rows', () => {
  const tops = layOut(keys(1000), new Pitches(50));

  it.each<[string, number, { start: number; end: number }]>([
    // The list starts 100 px below the top of the view: rows 0 and 1 show, 2 more below.
    ['the list lower than the view', -100, { start: 0, end: 4 }],
    ['the list below the view', -300, { start: 0, end: 3 }],
    ['the top', 0, { start: 0, end: 6 }],
    ['part of a row out of view', 30, { start: 0, end: 7 }],
    ['the middle', 25_000, { start: 498, end: 506 }],
    ['the middle, half a row in', 25_025, { start: 498, end: 507 }],
    ['the end', 49_800, { start: 994, end: 1000 }],
    ['past the end', 60_000, { start: 997, end: 1000 }],
  ])('%s (view from %d)', (_, viewTop, expected) => {
    expect(visibleRange(tops, viewTop, viewTop + 200, 2)).toEqual(expected);
  });

  it('keeps a list shorter than the view whole', () => {
    expect(visibleRange(layOut(keys(3), new Pitches(50)), -100, 100, 2)).toEqual({
      start: 0,
      end: 3,
    });
    expect(visibleRange(layOut([], new Pitches(50)), 0, 200, 2)).toEqual({ start: 0, end: 0 });
  });
});

describe('Pitches and layOut', () => {
  it('places rows by their measured pitch, the others at the mean of those measured', () => {
    const pitches = new Pitches<string>(50);
    expect(pitches.record([['r1', 80]])).toBe(true);
    expect(pitches.record([['r1', 80]])).toBe(false);
    expect([...layOut(keys(4), pitches)]).toEqual([0, 80, 160, 240, 320]);
    pitches.record([
      ['r2', 40],
      ['r3', 0], // not laid out: ignored
    ]);
    expect([...layOut(keys(4), pitches)]).toEqual([0, 60, 140, 180, 240]);
  });

  it('keeps measured rows by key when the list changes under them', () => {
    const pitches = new Pitches<string>(50);
    pitches.record([
      ['b', 100],
      ['c', 100],
    ]);
    // The estimate is now 100 as well; a key measured shorter shows the difference.
    pitches.record([['a', 40]]);
    expect([...layOut(['a', 'b', 'c'], pitches)]).toEqual([0, 40, 140, 240]);
    // A filtered list: only 'c' and a new row remain, 'c' first.
    const tops = layOut(['c', 'z'], pitches);
    expect(tops[1]).toBe(100);
    expect(visibleRange(tops, 0, 50, 0)).toEqual({ start: 0, end: 1 });
  });

  it('forgets measured pitches, as on a change of width', () => {
    const pitches = new Pitches<string>(50);
    expect(pitches.forget()).toBe(false);
    pitches.record([['r0', 90]]);
    expect(pitches.forget()).toBe(true);
    expect(pitches.of('r0')).toBe(90); // the estimate learnt stays
    pitches.record([['r1', 30]]);
    expect(pitches.of('r0')).toBe(30);
  });
});

describe('withFocus', () => {
  it.each<[string, number, { start: number; end: number }]>([
    ['no focus', -1, { start: 10, end: 20 }],
    ['a row inside', 15, { start: 10, end: 20 }],
    ['the last row drawn: the next one too', 19, { start: 10, end: 21 }],
    ['the row after the last drawn, reached by Tab', 20, { start: 10, end: 22 }],
    ['the first row drawn: the one before too', 10, { start: 9, end: 20 }],
    ['the row before the first drawn, reached by Shift+Tab', 9, { start: 8, end: 20 }],
    ['a row the view has not reached yet', 25, { start: 10, end: 27 }],
    ['a row scrolled far away', 500, { start: 10, end: 20 }],
  ])('%s', (_, focused, expected) => {
    expect(withFocus({ start: 10, end: 20 }, focused, 1000)).toEqual(expected);
  });

  it('stays inside the list, and leaves out a row far above', () => {
    expect(withFocus({ start: 100, end: 110 }, 5, 1000)).toEqual({ start: 100, end: 110 });
    expect(withFocus({ start: 0, end: 3 }, 2, 3)).toEqual({ start: 0, end: 3 });
    expect(withFocus({ start: 0, end: 3 }, 0, 3)).toEqual({ start: 0, end: 3 });
  });
});
