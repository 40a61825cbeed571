// A stable sort in steps, for the page's own thread: runs of a few hundred items are sorted by
// the engine, then merged two by two, handing the thread back between merges. With a comparison
// that orders every pair (ties broken by position), the result is exactly the engine's sort.
import type { Steps } from '@civora/documents';

const RUN = 512;

export function* sortSteps<T>(items: readonly T[], compare: (a: T, b: T) => number): Steps<T[]> {
  let from: T[] = [];
  for (let start = 0; start < items.length; start += RUN) {
    from.push(...items.slice(start, start + RUN).sort(compare));
    yield;
  }
  let into: T[] = new Array<T>(from.length);
  for (let width = RUN; width < from.length; width *= 2) {
    for (let left = 0; left < from.length; left += 2 * width) {
      const middle = Math.min(left + width, from.length);
      const end = Math.min(left + 2 * width, from.length);
      let i = left;
      let j = middle;
      let k = left;
      // Runs already in order, as in a list nearly sorted before, are copied without a merge.
      if (middle < end && compare(from[middle - 1]!, from[middle]!) > 0) {
        while (i < middle && j < end)
          into[k++] = compare(from[j]!, from[i]!) < 0 ? from[j++]! : from[i++]!;
      }
      while (i < middle) into[k++] = from[i++]!;
      while (j < end) into[k++] = from[j++]!;
      yield;
    }
    [from, into] = [into, from];
  }
  return from;
}
