// A clock the test moves by hand: timers fire only when it is advanced past them.
import type { Clock } from '../../publisher/push/clock';

export interface ManualClock extends Clock {
  /** Moves time on, firing each timer that falls due in order, and lets the work they start run. */
  advance(ms: number): Promise<void>;
  /** When the earliest timer is due; null when none is set. */
  nextTimer(): number | null;
}

export function manualClock(start = Date.UTC(2026, 5, 1, 8)): ManualClock {
  let now = start;
  let sequence = 0;
  const timers = new Map<number, { at: number; callback: () => void }>();
  const settle = () => new Promise<void>((resolve) => setImmediate(resolve));
  return {
    now: () => now,
    setTimer(delayMs, callback) {
      const id = ++sequence;
      timers.set(id, { at: now + delayMs, callback });
      return { cancel: () => void timers.delete(id) };
    },
    nextTimer() {
      const times = [...timers.values()].map((timer) => timer.at);
      return times.length ? Math.min(...times) : null;
    },
    async advance(ms) {
      const until = now + ms;
      for (;;) {
        const due = [...timers.entries()]
          .filter(([, timer]) => timer.at <= until)
          .sort(([, a], [, b]) => a.at - b.at)[0];
        if (!due) break;
        timers.delete(due[0]);
        now = Math.max(now, due[1].at);
        due[1].callback();
        await settle();
      }
      now = until;
      await settle();
    },
  };
}
