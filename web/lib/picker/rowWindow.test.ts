import { describe, expect, it } from 'vitest';
import { layOut, Pitches, visibleRange, withFocus, type RowTops } from './rowWindow';

/** Ids 0 to count - 1. */
const ids = (count: number) => Int32Array.from({ length: count }, (_, i) => i);
const allTops = (tops: RowTops) => Array.from({ length: tops.count + 1 }, (_, i) => tops.top(i));

describe('visibleRange over rows of 50 px, a view of 200 px and a margin of 2 rows', () => {
  const tops = layOut(ids(1000), new Pitches(50));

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
    expect(visibleRange(layOut(ids(3), new Pitches(50)), -100, 100, 2)).toEqual({
      start: 0,
      end: 3,
    });
    expect(visibleRange(layOut(ids(0), new Pitches(50)), 0, 200, 2)).toEqual({ start: 0, end: 0 });
  });
});

describe('Pitches and layOut', () => {
  it('places rows by their measured pitch, the others at the mean of those measured', () => {
    const pitches = new Pitches(50);
    expect(pitches.record([[1, 80]])).toBe(true);
    expect(pitches.record([[1, 80]])).toBe(false);
    expect(allTops(layOut(ids(4), pitches))).toEqual([0, 80, 160, 240, 320]);
    pitches.record([
      [2, 40],
      [3, 0], // not laid out: ignored
    ]);
    expect(allTops(layOut(ids(4), pitches))).toEqual([0, 60, 140, 180, 240]);
  });

  it('keeps measured rows by id when the list changes under them', () => {
    const pitches = new Pitches(50);
    // Measured out of order, as a list scrolled upwards is.
    pitches.record([
      [30, 100],
      [20, 100],
    ]);
    // The estimate is now 100 as well; an id measured shorter shows the difference.
    pitches.record([[10, 40]]);
    expect(allTops(layOut(Int32Array.of(10, 20, 30), pitches))).toEqual([0, 40, 140, 240]);
    // A filtered list: only 30 and a row never measured remain, 30 first.
    const tops = layOut(Int32Array.of(30, 99), pitches);
    expect(tops.top(1)).toBe(100);
    expect(visibleRange(tops, 0, 50, 0)).toEqual({ start: 0, end: 1 });
    // Rows measured on both sides of unmeasured ones, in a long list.
    const long = layOut(Int32Array.of(5, 10, 15, 20, 25, 30, 35), pitches);
    expect(allTops(long)).toEqual([0, 80, 120, 200, 300, 380, 480, 560]);
    expect(visibleRange(long, 250, 350, 0)).toEqual({ start: 3, end: 5 });
  });

  it('forgets measured pitches, as on a change of width', () => {
    const pitches = new Pitches(50);
    expect(pitches.forget()).toBe(false);
    pitches.record([[0, 90]]);
    expect(pitches.forget()).toBe(true);
    // The estimate learnt stays.
    expect(allTops(layOut(ids(2), pitches))).toEqual([0, 90, 180]);
    pitches.record([[1, 30]]);
    expect(allTops(layOut(ids(2), pitches))).toEqual([0, 30, 60]);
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
