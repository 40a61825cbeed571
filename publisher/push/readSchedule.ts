// When each authority's alerts document is read again. Thousands of documents read every minute
// must not all come due in the same second: each has a place of its own in the interval, fixed
// by its key, so the reads stay spread whatever order they were added in and however long one
// took. A site that fails is asked again later and later, as its own server may ask.

export const DEFAULT_READ_INTERVAL_MS = 60_000;
/** The longest a failing site waits between two reads, whatever it asks. */
export const LONGEST_READ_BACKOFF_MS = 3600_000;

/** FNV-1a over the key's UTF-16 units: stable across runs and processes, and well spread. */
function keyHash(key: string): number {
  let hash = 0x811c9dc5;
  for (let index = 0; index < key.length; index += 1) {
    hash ^= key.charCodeAt(index);
    hash = Math.imul(hash, 0x01000193) >>> 0;
  }
  return hash;
}

/** The document's place in every interval, in milliseconds from the interval's start. */
export function readOffset(key: string, intervalMs: number): number {
  return keyHash(key) % intervalMs;
}

/** The first time after `after` at the document's place in the interval. */
function nextSlot(key: string, after: number, intervalMs: number): number {
  const offset = readOffset(key, intervalMs);
  const start = Math.floor((after - offset) / intervalMs) * intervalMs + offset;
  return start > after ? start : start + intervalMs;
}

/** The next read of a document read successfully at `now`: its place in the next interval. */
export function nextReadAt(key: string, now: number, intervalMs: number): number {
  return nextSlot(key, now, intervalMs);
}

/**
 * How long a site that failed `failures` times in a row waits: one interval after the first
 * failure, twice as long after each further one, at most an hour; at least what its server asked
 * with Retry-After (up to that hour), never sooner than one interval.
 */
export function failureBackoffMs(
  failures: number,
  intervalMs: number,
  retryAfterMs?: number,
): number {
  const growing = intervalMs * 2 ** Math.min(30, Math.max(0, failures - 1));
  const longest = Math.max(intervalMs, LONGEST_READ_BACKOFF_MS);
  return Math.min(longest, Math.max(growing, retryAfterMs ?? 0));
}

/** The next read of a document whose read at `now` was its `failures`-th failure in a row. */
export function nextReadAfterFailure(
  key: string,
  now: number,
  intervalMs: number,
  failures: number,
  retryAfterMs?: number,
): number {
  // Still on its place in the interval, so that failing sites stay spread as well.
  return nextSlot(key, now + failureBackoffMs(failures, intervalMs, retryAfterMs) - 1, intervalMs);
}

/** The read interval a setting gives, in whole seconds from 10 to 3600; throws a French sentence. */
export function readIntervalMs(seconds: string): number {
  const value = /^\d+$/.test(seconds) ? Number(seconds) : NaN;
  if (!(value >= 10 && value <= 3600)) {
    throw new Error(
      `l’intervalle de lecture doit être un nombre entier de secondes entre 10 et 3600, pas « ${seconds} ».`,
    );
  }
  return value * 1000;
}
