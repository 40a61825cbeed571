// Works through the store's pending pushes, a bounded number at a time, and records the outcomes
// known in one turn of the event loop together, at the end of that turn. The store is the only
// queue: a push is claimed from it when due, leased to this worker while it works on it (the
// lease renewed as long as it does), and left in it until its outcome is recorded. A restart, or
// another worker once the lease is over, simply goes on where this one stopped; a push answered
// but not yet recorded when the process dies is made again, and its tag lets the device show it
// once.
import type { Clock, Timer } from './clock';
import type { Delivery, PushStore, RecordedStep } from './pushStore';
import { nextStep, type NextStep, type PushAnswer } from './retryPolicy';

export interface FanOutOptions {
  store: PushStore;
  /** Makes one push; never called for a push whose time has run out. */
  send(delivery: Delivery): Promise<PushAnswer>;
  clock: Clock;
  /** Pushes in flight at once. */
  concurrency: number;
  /** This worker's name in the store's leases; unique among the workers sharing a store. */
  worker: string;
  /** How long a claimed push is this worker's alone unless renewed. */
  leaseMs: number;
  /** Looks for due pushes this often besides being told of new ones; never when null. */
  pollMs?: number | null;
  /** Told of each step taken, after it is recorded. */
  onStep?: (delivery: Delivery, step: NextStep) => void;
}

export interface FanOut {
  /** Looks for due pushes now (after new alerts were recorded). */
  kick(): void;
  /** Resolves once nothing is in flight and nothing pending is due. */
  settled(): Promise<void>;
  /** Takes no new push, gives back those not started, resolves once those in flight are recorded. */
  stop(): Promise<void>;
}

/** After the store failed to answer, it is asked again this much later. */
const STORE_RETRY_MS = 1000;

function keyOf(delivery: Delivery): string {
  return `${delivery.alert} ${delivery.subscription}`;
}

export function startFanOut(options: FanOutOptions): FanOut {
  const { store, clock, worker, leaseMs } = options;
  /** Pushes claimed whose outcome is not recorded yet: never taken again meanwhile. */
  const taken = new Map<string, Delivery>();
  /** Pushes waiting for their push service's answer. */
  let sending = 0;
  let unrecorded: RecordedStep[] = [];
  let flushing = false;
  let queue: Delivery[] = [];
  let claiming = false;
  let claimAgain = false;
  let wake: { at: number; handle: Timer } | null = null;
  let renewal: Timer | null = null;
  let poll: Timer | null = null;
  let stopped = false;
  let waiters: (() => void)[] = [];
  const stopWaiters: (() => void)[] = [];
  // Enough to keep every slot busy between two claims, few enough that a push read ahead is
  // still current (keys replaced, subscription withdrawn) when it goes.
  const batch = options.concurrency * 4;

  /** Leases being given back: a stop waits for them, so the store is not closed under them. */
  let releasing = 0;
  const release = (deliveries: Delivery[]) => {
    for (const delivery of deliveries) taken.delete(keyOf(delivery));
    if (!deliveries.length) return;
    releasing += 1;
    void store
      .releaseLeases(worker, deliveries, clock.now())
      .catch(() => {})
      .finally(() => {
        releasing -= 1;
        finished();
      });
  };

  // While it holds pushes, the worker keeps them its own: a slow push service must not let
  // another worker take and send them too.
  const keepLeases = () => {
    if (taken.size === 0) {
      renewal?.cancel();
      renewal = null;
      return;
    }
    if (renewal) return;
    renewal = clock.setTimer(Math.max(1, Math.floor(leaseMs / 3)), () => {
      renewal = null;
      if (taken.size === 0) return;
      void store
        .renewLeases(worker, [...taken.values()], clock.now() + leaseMs)
        .catch(() => {})
        .finally(keepLeases);
    });
  };

  const finished = () => {
    keepLeases();
    if (stopped) {
      if (taken.size === 0 && !claiming && releasing === 0) {
        for (const resolve of stopWaiters.splice(0)) resolve();
      }
      return true;
    }
    return false;
  };

  // One transaction for every outcome of the turn: a commit per push would cost more than the
  // push itself.
  const flush = () => {
    const steps = unrecorded;
    unrecorded = [];
    store.recordSteps(steps).then(
      () => {
        flushing = false;
        for (const { delivery, step } of steps) {
          taken.delete(keyOf(delivery));
          options.onStep?.(delivery, step);
        }
        if (unrecorded.length) scheduleFlush();
        pump();
      },
      () => {
        // Kept, leased and renewed, until the store takes them.
        unrecorded = [...steps, ...unrecorded];
        clock.setTimer(STORE_RETRY_MS, flush);
      },
    );
  };
  const scheduleFlush = () => {
    if (flushing) return;
    flushing = true;
    setImmediate(flush);
  };
  const record = (delivery: Delivery, step: NextStep) => {
    unrecorded.push({ delivery, step });
    scheduleFlush();
  };

  const wakeAt = (at: number) => {
    if (wake && wake.at <= at) return;
    wake?.handle.cancel();
    const handle = clock.setTimer(Math.max(0, at - clock.now()), () => {
      wake = null;
      pump();
    });
    wake = { at, handle };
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

  /** Nothing was due: sleeps until the next push is, and tells those waiting once all is recorded. */
  const idle = async () => {
    const next = await store.nextAttemptAt().catch(() => clock.now() + STORE_RETRY_MS);
    if (stopped) return;
    if (next !== null) wakeAt(next);
    if (taken.size === 0 && !claiming && !claimAgain && queue.length === 0) {
      for (const resolve of waiters.splice(0)) resolve();
    }
  };

  const claim = () => {
    if (claiming) {
      claimAgain = true;
      return;
    }
    claiming = true;
    claimAgain = false;
    store.claimDeliveries(worker, clock.now(), leaseMs, batch).then(
      (found) => {
        claiming = false;
        if (stopped) {
          release(found.filter((d) => !taken.has(keyOf(d))));
          finished();
          return;
        }
        const fresh = found.filter((d) => !taken.has(keyOf(d)));
        for (const delivery of fresh) taken.set(keyOf(delivery), delivery);
        queue.push(...fresh);
        if (fresh.length || claimAgain) pump();
        else void idle();
      },
      () => {
        claiming = false;
        if (!stopped) wakeAt(clock.now() + STORE_RETRY_MS);
      },
    );
  };

  function pump(): void {
    if (finished()) return;
    while (sending < options.concurrency && queue.length) {
      const delivery = queue.shift()!;
      if (clock.now() >= delivery.expiresAt) record(delivery, { kind: 'refused' });
      else start(delivery);
    }
    if (sending < options.concurrency) claim();
  }

  const polling = () => {
    if (options.pollMs == null || stopped) return;
    poll = clock.setTimer(options.pollMs, () => {
      poll = null;
      pump();
      polling();
    });
  };
  polling();

  return {
    kick: () => pump(),
    settled() {
      const done = new Promise<void>((resolve) => waiters.push(resolve));
      pump();
      return done;
    },
    stop() {
      stopped = true;
      wake?.handle.cancel();
      wake = null;
      poll?.cancel();
      poll = null;
      waiters = [];
      release(queue);
      queue = [];
      const done = new Promise<void>((resolve) => stopWaiters.push(resolve));
      finished();
      return done;
    },
  };
}
