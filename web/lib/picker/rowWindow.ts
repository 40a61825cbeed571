// Which rows of a long list to draw: those in view plus a margin, placed at the height that all
// the rows before them would take. A row's pitch (from its top to the next row's top) is known
// once it has been drawn; rows never drawn count at the mean of those measured.

export interface RowRange {
  /** First row drawn. */
  start: number;
  /** One past the last row drawn. */
  end: number;
}

/** Measured pitches by row id, and the estimate for the rows not measured yet. */
export class Pitches {
  private readonly measured = new Map<number, number>();

  constructor(private estimate: number) {}

  /** The estimate for a row never measured. */
  get unmeasured(): number {
    return this.estimate;
  }

  /** Every measured pitch, by id. */
  entries(): IterableIterator<[number, number]> {
    return this.measured.entries();
  }

  /** Records pitches (zero or less means not laid out, and is ignored); true when one changed. */
  record(pitches: Iterable<readonly [number, number]>): boolean {
    let changed = false;
    for (const [id, pitch] of pitches) {
      if (pitch > 0 && this.measured.get(id) !== pitch) {
        this.measured.set(id, pitch);
        changed = true;
      }
    }
    if (changed) {
      let sum = 0;
      for (const pitch of this.measured.values()) sum += pitch;
      this.estimate = sum / this.measured.size;
    }
    return changed;
  }

  /** Forgets every measured pitch, as when the list's width changes; true when there were some. */
  forget(): boolean {
    const had = this.measured.size > 0;
    this.measured.clear();
    return had;
  }
}

/** The first i below `count` that passes `test` (which passes from some i on), else `count`. */
function firstPassing(count: number, test: (i: number) => boolean): number {
  let low = 0;
  let high = count;
  while (low < high) {
    const middle = (low + high) >>> 1;
    if (test(middle)) high = middle;
    else low = middle + 1;
  }
  return low;
}

/** Index of the first element of a sorted array that is not below `value`. */
const lowerBound = (sorted: ArrayLike<number>, value: number) =>
  firstPassing(sorted.length, (i) => sorted[i]! >= value);

/**
 * Where each row of a list starts. Only the rows measured are kept, so laying out a list of
 * every commune of France costs as much as the few rows the user has seen, not one step per row:
 * the first drawing of the list comes after its index, in the same task.
 */
export class RowTops {
  constructor(
    /** Rows in the list. */
    readonly count: number,
    private readonly estimate: number,
    /** Positions of the measured rows, in increasing order. */
    private readonly measuredAt: Int32Array,
    /** The difference from the estimate of the measured rows up to each of them, summed. */
    private readonly excess: Float64Array,
  ) {}

  /** The top of row `i`; `top(count)` is the list's height plus one gap. */
  top(i: number): number {
    const before = lowerBound(this.measuredAt, i);
    return i * this.estimate + (before === 0 ? 0 : this.excess[before - 1]!);
  }
}

/** The rows of `ids`, a list of row ids in increasing order, laid out by their pitches. */
export function layOut(ids: Int32Array, pitches: Pitches): RowTops {
  const estimate = pitches.unmeasured;
  const found: Array<[number, number]> = [];
  for (const [id, pitch] of pitches.entries()) {
    const at = lowerBound(ids, id);
    if (ids[at] === id) found.push([at, pitch - estimate]);
  }
  found.sort((a, b) => a[0] - b[0]);
  const measuredAt = new Int32Array(found.length);
  const excess = new Float64Array(found.length);
  let sum = 0;
  found.forEach(([at, difference], k) => {
    measuredAt[k] = at;
    excess[k] = sum += difference;
  });
  return new RowTops(ids.length, estimate, measuredAt, excess);
}

/** Smallest i whose top is below y, or count + 1 when there is none. */
const firstTopBelow = (tops: RowTops, y: number) =>
  firstPassing(tops.count + 1, (i) => tops.top(i) > y);

/**
 * The rows that meet the band from `viewTop` to `viewBottom` (in the list's coordinates, which
 * may lie partly or wholly outside the list), widened by `margin` rows on each side.
 */
export function visibleRange(
  tops: RowTops,
  viewTop: number,
  viewBottom: number,
  margin: number,
): RowRange {
  const { count } = tops;
  if (count === 0) return { start: 0, end: 0 };
  // The first row whose bottom is below the band's top, and one past the last whose top is above
  // the band's bottom.
  const first = Math.min(Math.max(firstTopBelow(tops, viewTop) - 1, 0), count - 1);
  const last = firstTopBelow(tops, viewBottom - 1e-6);
  return {
    start: Math.max(0, first - margin),
    end: Math.min(count, Math.max(last, first + 1) + margin),
  };
}

/**
 * The range widened so that the focused row and the rows on each side of it are drawn too, so
 * that Tab and Shift+Tab always find the next row, even before the page has scrolled to it. A
 * focused row farther than the range's own length (the user scrolled away from it) is left out
 * rather than drawing every row between.
 */
export function withFocus(range: RowRange, focused: number, count: number): RowRange {
  const reach = range.end - range.start;
  if (focused < 0 || focused < range.start - reach || focused >= range.end + reach) return range;
  return {
    start: Math.max(0, Math.min(range.start, focused - 1)),
    end: Math.min(count, Math.max(range.end, focused + 2)),
  };
}
