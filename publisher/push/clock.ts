// The sender's time: real in use, stepped by hand in tests, so that retries an hour apart are
// checked without waiting an hour.

export interface Timer {
  cancel(): void;
}

export interface Clock {
  now(): number;
  /** Calls `callback` once `delayMs` have passed. */
  setTimer(delayMs: number, callback: () => void): Timer;
}

export const realClock: Clock = {
  now: () => Date.now(),
  setTimer(delayMs, callback) {
    // Timers in Node hold at most about 24.8 days; a longer wait simply wakes early and looks.
    const timer = setTimeout(callback, Math.min(delayMs, 2 ** 31 - 1));
    return { cancel: () => clearTimeout(timer) };
  },
};
