// Which rows of a long list to draw: those in view plus a margin, placed at the height that all
// the rows before them would take. A row's pitch (from its top to the next row's top) is known
// once it has been drawn; rows never drawn count at the mean of those measured.

export interface RowRange {
  /** First row drawn. */
  start: number;
  /** One past the last row drawn. */
  end: number;
}

/** Measured pitches by row key, and the estimate for the rows not measured yet. */
export class Pitches<K> {
  private readonly measured = new Map<K, number>();

  constructor(private estimate: number) {}

  of(key: K): number {
    return this.measured.get(key) ?? this.estimate;
  }

  /** Records pitches (zero or less means not laid out, and is ignored); true when one changed. */
  record(pitches: Iterable<readonly [K, number]>): boolean {
    let changed = false;
    for (const [key, pitch] of pitches) {
      if (pitch > 0 && this.measured.get(key) !== pitch) {
        this.measured.set(key, pitch);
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

/** `tops[i]` is the top of row i; `tops[keys.length]`, the list's height plus one gap. */
export function layOut<K>(keys: ArrayLike<K>, pitches: Pitches<K>): Float64Array {
  const tops = new Float64Array(keys.length + 1);
  let y = 0;
  for (let i = 0; i < keys.length; i++) {
    tops[i] = y;
    y += pitches.of(keys[i]!);
  }
  tops[keys.length] = y;
  return tops;
}

/** Smallest i with tops[i] > y, or tops.length when there is none. */
function firstTopBelow(tops: Float64Array, y: number): number {
  let low = 0;
  let high = tops.length;
  while (low < high) {
    const middle = (low + high) >>> 1;
    if (tops[middle]! > y) high = middle;
    else low = middle + 1;
  }
  return low;
}

/**
 * The rows that meet the band from `viewTop` to `viewBottom` (in the list's coordinates, which
 * may lie partly or wholly outside the list), widened by `margin` rows on each side.
 */
export function visibleRange(
  tops: Float64Array,
  viewTop: number,
  viewBottom: number,
  margin: number,
): RowRange {
  const count = tops.length - 1;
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
