// Works through the store's pending pushes, a bounded number at a time, and records the outcomes
// known in one turn of the event loop together, at the end of that turn. The store is the only
// queue: a push is claimed from it when due, leased to this worker while it works on it (the
// lease renewed as long as it does), and left in it until its outcome is recorded. A restart, or
// another worker once the lease is over, simply goes on where this one stopped; a push answered
// but not yet recorded when the process dies is made again, and its tag lets the device show it
// once.
//
// A push service that takes requests and never answers holds a slot until the push's deadline:
// no push service may hold more than half of the slots, so the others always have the rest, and
// pushes waiting for a busy service let those of other services go first.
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
/**
 * After a claim that brought only pushes for busy services, slots left free wait this long before
 * the store is asked again (or less, when new pushes are announced).
 */
const BUSY_CLAIM_PAUSE_MS = 5000;
/** Pushes for a busy service past those kept waiting here are given back, due this much later. */
const BUSY_DEFER_MS = 10_000;

function keyOf(delivery: Delivery): string {
  return `${delivery.alert} ${delivery.subscription}`;
}

/** The push service a push goes to: its endpoint's origin. */
function serviceOf(delivery: Delivery): string {
  try {
    return new URL(delivery.endpoint).origin;
  } catch {
    return delivery.endpoint;
  }
}

interface Queued {
  delivery: Delivery;
  service: string;
}

export function startFanOut(options: FanOutOptions): FanOut {
  const { store, clock, worker, leaseMs } = options;
  /** Pushes claimed whose outcome is not recorded yet: never taken again meanwhile. */
  const taken = new Map<string, Delivery>();
  /** Pushes waiting for their push service's answer. */
  let sending = 0;
  /** The same, by push service. */
  const sendingTo = new Map<string, number>();
  const perService = Math.max(1, Math.floor(options.concurrency / 2));
  let unrecorded: RecordedStep[] = [];
  let flushing = false;
  let queue: Queued[] = [];
  /** The last claim found only pushes for busy services: free slots wait for the pause. */
  let busyPause: Timer | null = null;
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
  /** The most pushes kept waiting here; those of busy services past it are given back. */
  const mostQueued = batch * 4;

  /** Leases being given back: a stop waits for them, so the store is not closed under them. */
  let releasing = 0;
  const release = (deliveries: Delivery[], dueAt = clock.now()) => {
    for (const delivery of deliveries) taken.delete(keyOf(delivery));
    if (!deliveries.length) return;
    releasing += 1;
    void store
      .releaseLeases(worker, deliveries, dueAt)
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

  const busy = (service: string) => (sendingTo.get(service) ?? 0) >= perService;

  const start = ({ delivery, service }: Queued) => {
    sending += 1;
    sendingTo.set(service, (sendingTo.get(service) ?? 0) + 1);
    void options
      .send(delivery)
      .catch((error: Error): PushAnswer => ({ kind: 'failed', refused: false, error }))
      .then((answer) => {
        sending -= 1;
        const left = sendingTo.get(service)! - 1;
        if (left) sendingTo.set(service, left);
        else sendingTo.delete(service);
        record(delivery, nextStep(answer, delivery.attempts + 1, clock.now(), delivery.expiresAt));
        pump();
      });
  };

  /** Starts what the free slots can take, in order, passing over busy services; how many. */
  const fill = (): number => {
    let started = 0;
    for (let index = 0; sending < options.concurrency && index < queue.length;) {
      const entry = queue[index]!;
      if (clock.now() >= entry.delivery.expiresAt) {
        queue.splice(index, 1);
        record(entry.delivery, { kind: 'refused' });
      } else if (busy(entry.service)) {
        index += 1;
      } else {
        queue.splice(index, 1);
        start(entry);
        started += 1;
      }
    }
    return started;
  };

  const pauseBusyClaims = () => {
    busyPause ??= clock.setTimer(BUSY_CLAIM_PAUSE_MS, () => {
      busyPause = null;
      pump();
    });
  };
  const resumeClaims = () => {
    busyPause?.cancel();
    busyPause = null;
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
        const deferred: Delivery[] = [];
        for (const delivery of fresh) {
          const service = serviceOf(delivery);
          if (queue.length >= mostQueued && busy(service)) {
            deferred.push(delivery);
          } else {
            taken.set(keyOf(delivery), delivery);
            queue.push({ delivery, service });
          }
        }
        release(deferred, clock.now() + BUSY_DEFER_MS);
        if (fresh.length && fill() === 0 && sending < options.concurrency) pauseBusyClaims();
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
    fill();
    // Free slots ask the store for more, unless it just gave only pushes for busy services; a
    // queue running low asks anyway, for the busy services' own next pushes.
    if (sending < options.concurrency && (busyPause === null || queue.length < batch)) claim();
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
    kick() {
      resumeClaims();
      pump();
    },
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
      resumeClaims();
      waiters = [];
      release(queue.map((entry) => entry.delivery));
      queue = [];
      const done = new Promise<void>((resolve) => stopWaiters.push(resolve));
      finished();
      return done;
    },
  };
}
