// Works through the store's pending pushes, a bounded number at a time, and records each
// outcome the moment it is known. The store is the only queue: a push is taken from it when
// due and left in it until it is settled, so a restart simply goes on where the last run was.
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
  const inFlight = new Set<string>();
  let queue: Delivery[] = [];
  let timer: { at: number; handle: Timer } | null = null;
  let stopped = false;
  let waiters: (() => void)[] = [];
  const stopWaiters: (() => void)[] = [];
  // Enough to keep every slot busy between two reads of the store, few enough that a push read
  // ahead is still current (keys replaced, subscription withdrawn) when it goes.
  const batch = options.concurrency * 4;

  const record = (delivery: Delivery, step: NextStep) => {
    if (step.kind === 'accepted') store.accepted(delivery);
    else if (step.kind === 'gone') store.removeSubscription(delivery.subscription);
    else if (step.kind === 'refused') store.refused(delivery);
    else store.retryAt(delivery, step.at);
    options.onStep?.(delivery, step);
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
    const key = keyOf(delivery);
    inFlight.add(key);
    void options
      .send(delivery)
      .catch((error: Error): PushAnswer => ({ kind: 'failed', refused: false, error }))
      .then((answer) => {
        record(delivery, nextStep(answer, delivery.attempts + 1, clock.now(), delivery.expiresAt));
      })
      .finally(() => {
        inFlight.delete(key);
        pump();
      });
  };

  function pump(): void {
    if (stopped) {
      if (inFlight.size === 0) for (const resolve of stopWaiters.splice(0)) resolve();
      return;
    }
    while (inFlight.size < options.concurrency) {
      if (queue.length === 0) {
        queue = store.dueDeliveries(clock.now(), batch).filter((d) => !inFlight.has(keyOf(d)));
        if (queue.length === 0) break;
      }
      const delivery = queue.shift()!;
      if (clock.now() >= delivery.expiresAt) record(delivery, { kind: 'refused' });
      else start(delivery);
    }
    if (queue.length === 0 && inFlight.size === 0) {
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
