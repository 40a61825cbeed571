// Works through the store's pending pushes, a bounded number at a time, and records the outcomes
// known in one turn of the event loop together, at the end of that turn. The store is the only
// queue: a push is taken from it when due and left in it until its outcome is recorded, so a
// restart simply goes on where the last run was; a push answered but not yet recorded when the
// process dies is made again, and its tag lets the device show it once.
import type { Clock, Timer } from './clock';
import type { Delivery, PushStore } from './pushStore';
import { nextStep, type NextStep, type PushAnswer } from './retryPolicy';

export interface FanOutOptions {
  store: PushStore;
  /** Makes one push; never called for a push whose time has run out. */
  send(delivery: Delivery): Promise<PushAnswer>;
  clock: Clock;
  /** Pushes in flight at once. */
  concurrency: number;
  /** Told of each step taken, after it is recorded. */
  onStep?: (delivery: Delivery, step: NextStep) => void;
}

export interface FanOut {
  /** Looks for due pushes now (after new alerts were recorded). */
  kick(): void;
  /** Resolves once nothing is in flight and nothing pending is due. */
  settled(): Promise<void>;
  /** Takes no new push, and resolves once those in flight are recorded. */
  stop(): Promise<void>;
}

function keyOf(delivery: Delivery): string {
  return `${delivery.alert} ${delivery.subscription}`;
}

export function startFanOut(options: FanOutOptions): FanOut {
  const { store, clock } = options;
  /** Pushes taken from the store whose outcome is not recorded yet: never taken again meanwhile. */
  const taken = new Set<string>();
  /** Pushes waiting for their push service's answer. */
  let sending = 0;
  let unrecorded: { delivery: Delivery; step: NextStep }[] = [];
  let flushing = false;
  let queue: Delivery[] = [];
  let timer: { at: number; handle: Timer } | null = null;
  let stopped = false;
  let waiters: (() => void)[] = [];
  const stopWaiters: (() => void)[] = [];
  // Enough to keep every slot busy between two reads of the store, few enough that a push read
  // ahead is still current (keys replaced, subscription withdrawn) when it goes.
  const batch = options.concurrency * 4;

  // One transaction for every outcome of the turn: a commit per push would cost more than the
  // push itself.
  const flush = () => {
    flushing = false;
    const steps = unrecorded;
    unrecorded = [];
    store.recordSteps(steps);
    for (const { delivery, step } of steps) {
      taken.delete(keyOf(delivery));
      options.onStep?.(delivery, step);
    }
    pump();
  };
  const record = (delivery: Delivery, step: NextStep) => {
    unrecorded.push({ delivery, step });
    if (!flushing) {
      flushing = true;
      setImmediate(flush);
    }
  };

  const wakeAt = (at: number) => {
    if (timer && timer.at <= at) return;
    timer?.handle.cancel();
    const handle = clock.setTimer(Math.max(0, at - clock.now()), () => {
      timer = null;
      pump();
    });
    timer = { at, handle };
  };

  const start = (delivery: Delivery) => {
    sending += 1;
    void options
      .send(delivery)
      .catch((error: Error): PushAnswer => ({ kind: 'failed', refused: false, error }))
      .then((answer) => {
        sending -= 1;
        record(delivery, nextStep(answer, delivery.attempts + 1, clock.now(), delivery.expiresAt));
        pump();
      });
  };

  function pump(): void {
    if (stopped) {
      if (taken.size === 0) for (const resolve of stopWaiters.splice(0)) resolve();
      return;
    }
    while (sending < options.concurrency) {
      if (queue.length === 0) {
        queue = store.dueDeliveries(clock.now(), batch).filter((d) => !taken.has(keyOf(d)));
        if (queue.length === 0) break;
      }
      const delivery = queue.shift()!;
      taken.add(keyOf(delivery));
      if (clock.now() >= delivery.expiresAt) record(delivery, { kind: 'refused' });
      else start(delivery);
    }
    if (queue.length === 0 && taken.size === 0) {
      const next = store.nextAttemptAt();
      if (next !== null) wakeAt(next);
      for (const resolve of waiters.splice(0)) resolve();
    }
  }

  return {
    kick: () => pump(),
    settled() {
      const done = new Promise<void>((resolve) => waiters.push(resolve));
      pump();
      return done;
    },
    stop() {
      stopped = true;
      timer?.handle.cancel();
      timer = null;
      waiters = [];
      const done = new Promise<void>((resolve) => stopWaiters.push(resolve));
      pump();
      return done;
    },
  };
}
