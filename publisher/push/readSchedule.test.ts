// @vitest-environment node
import { describe, expect, it } from 'vitest';
import {
  DEFAULT_READ_INTERVAL_MS,
  failureBackoffMs,
  nextReadAfterFailure,
  nextReadAt,
  readIntervalMs,
  readOffset,
} from './readSchedule';

const MINUTE = 60_000;
const HOUR = 3_600_000;

describe('when each document is read again', () => {
  it('reads every minute unless told otherwise', () => {
    expect(DEFAULT_READ_INTERVAL_MS).toBe(60_000);
  });

  it('keeps each document at its own place in the interval, however late its read ended', () => {
    const start = Date.UTC(2026, 5, 1, 8);
    const key = 'saint-aubin-d-orsanne';
    const offset = readOffset(key, MINUTE);
    const slots = [0, 1, 17_000, MINUTE - 1, MINUTE, 5 * MINUTE + 42_123].map((late) =>
      nextReadAt(key, start + late, MINUTE),
    );
    for (const [index, slot] of slots.entries()) {
      expect((slot - start) % MINUTE).toBe(offset);
      const after = start + [0, 1, 17_000, MINUTE - 1, MINUTE, 5 * MINUTE + 42_123][index]!;
      expect(slot).toBeGreaterThan(after);
      expect(slot - after).toBeLessThanOrEqual(MINUTE);
    }
  });

  it('spreads 36,000 documents over the interval instead of reading them in the same second', () => {
    const perSecond = new Array<number>(60).fill(0);
    for (let index = 0; index < 36_000; index += 1) {
      perSecond[Math.floor(readOffset(`commune-${index}`, MINUTE) / 1000)]! += 1;
    }
    // 600 a second on average: no second gets more than a quarter above it, none is empty.
    expect(Math.max(...perSecond)).toBeLessThan(750);
    expect(Math.min(...perSecond)).toBeGreaterThan(450);
  });

  it.each([
    // failures, Retry-After, wait
    [1, undefined, MINUTE],
    [2, undefined, 2 * MINUTE],
    [3, undefined, 4 * MINUTE],
    [6, undefined, 32 * MINUTE],
    [7, undefined, HOUR],
    [50, undefined, HOUR],
    [1, 5 * MINUTE, 5 * MINUTE],
    [3, MINUTE, 4 * MINUTE],
    [1, 1000, MINUTE],
    [1, 24 * HOUR, HOUR],
  ])('after %i failures in a row and Retry-After %s ms, waits %i ms', (failures, asked, wait) => {
    expect(failureBackoffMs(failures, MINUTE, asked)).toBe(wait);
  });

  it('reads a failing site no sooner than its back-off, still at its place in the interval', () => {
    const now = Date.UTC(2026, 5, 1, 8) + 12_345;
    const key = 'en-panne';
    const next = nextReadAfterFailure(key, now, MINUTE, 3, undefined);
    expect(next - now).toBeGreaterThanOrEqual(4 * MINUTE);
    expect(next - now).toBeLessThan(5 * MINUTE);
    expect((next - Date.UTC(2026, 5, 1, 8)) % MINUTE).toBe(readOffset(key, MINUTE));
  });
});

describe('the read interval setting', () => {
  it.each([
    ['60', 60_000],
    ['10', 10_000],
    ['3600', 3_600_000],
  ])('takes %s seconds', (text, ms) => expect(readIntervalMs(text)).toBe(ms));

  it.each(['9', '3601', '1.5', '', '60s', '-60'])('refuses « %s »', (text) => {
    expect(() => readIntervalMs(text)).toThrow(
      `l’intervalle de lecture doit être un nombre entier de secondes entre 10 et 3600, pas « ${text} ».`,
    );
  });
});
