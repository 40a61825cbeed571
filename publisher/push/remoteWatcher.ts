// The loop that reads the authorities' alerts documents from afar, in every sender process that
// runs one. The store decides who reads what: each process claims the documents now due (leased
// to it, so that another takes them up if it dies), reads a bounded number at once, and records
// what it found: new alerts become pushes exactly as for a served folder, the validators for the
// next conditional read, and when to read again. A site that fails or hangs holds one slot until
// its deadline, never the others.
import { hostname } from 'node:os';
import { realClock, type Clock, type Timer } from './clock';
import type { Counter } from './metrics';
import { pushExpiresAt } from './payload';
import { DEFAULT_READ_INTERVAL_MS, nextReadAfterFailure, nextReadAt } from './readSchedule';
import type { PushStore, WatchedDocument } from './pushStore';
import type { RemoteRead, Validators } from './remoteAlerts';
import type { WatchedSite } from './watchedSites';

/** The store's part in remote reading; both stores have it. */
export type RemoteReadStore = Pick<
  PushStore,
  'syncWatchedSites' | 'claimDueReads' | 'recordRead' | 'recordLook'
>;

export interface ReadCounters {
  documentsRead: Counter;
  documentsNotModified: Counter;
  documentFailures: Counter;
}

export interface RemoteWatcherOptions {
  store: RemoteReadStore;
  /**
   * Reads one site's document (readRemoteAlerts with the process's connections); `failures`: its
   * failed reads in a row until now.
   */
  read: (siteUrl: string, validators: Validators, failures: number) => Promise<RemoteRead>;
  /** This process's name in the leases; host name and process number by default. */
  worker?: string;
  /** How often each document is read; 60 s by default. */
  intervalMs?: number;
  /** Reads in flight at once; 64 by default. */
  concurrency?: number;
  /** How long a claimed document stays this process's; 60 s by default, above any read's deadline. */
  leaseMs?: number;
  /** How soon to look again when nothing was due; 1 s by default. */
  pollMs?: number;
  clock?: Clock;
  counters?: ReadCounters;
  /** Told when a read recorded new alerts to push, so that the fan-out wakes. */
  onNewPushes?: () => void;
  /** Told when a site starts failing (with the French reason) and when it reads again (null). */
  onSiteState?: (key: string, failure: string | null) => void;
  /**
   * The registry, in the one process that keeps the list of sites: read before the loop starts
   * (a failure then fails the start) and again every `refreshMs` (1 h by default; a failure
   * then keeps the list as it was and is told to `onRegistryError`).
   */
  registry?: { load: () => Promise<WatchedSite[]>; refreshMs?: number };
  onRegistryError?: (error: Error) => void;
  /** Told when the store fails a claim or a record; the loop carries on at its next look. */
  onStoreError?: (error: Error) => void;
}

export interface RemoteWatcher {
  /** The sites this process last found failing, with the reason and the failures in a row. */
  failing(): ReadonlyMap<string, { reason: string; failures: number }>;
  /** Resolves once no read is in flight and nothing was due at the last look. */
  idle(): Promise<void>;
  /** Stops claiming, waits for the reads in flight and their records. */
  stop(): Promise<void>;
}

const DEFAULT_CONCURRENCY = 64;
const DEFAULT_LEASE_MS = 60_000;
const DEFAULT_POLL_MS = 1000;
const DEFAULT_REGISTRY_REFRESH_MS = 3600_000;

export function defaultWorkerName(): string {
  return `${hostname()}:${process.pid}`;
}

export async function startRemoteWatcher(options: RemoteWatcherOptions): Promise<RemoteWatcher> {
  const { store, counters } = options;
  const clock = options.clock ?? realClock;
  const worker = options.worker ?? defaultWorkerName();
  const intervalMs = options.intervalMs ?? DEFAULT_READ_INTERVAL_MS;
  const concurrency = options.concurrency ?? DEFAULT_CONCURRENCY;
  const leaseMs = options.leaseMs ?? DEFAULT_LEASE_MS;
  const pollMs = options.pollMs ?? DEFAULT_POLL_MS;
  // Claims come in batches: one claim per finished read would ask the store hundreds of times a
  // second for one document each.
  const batch = Math.max(1, Math.floor(concurrency / 4));
  const failing = new Map<string, { reason: string; failures: number }>();
  const inFlight = new Set<Promise<void>>();
  let claiming: Promise<void> | null = null;
  let drained = false;
  let stopped = false;
  let pollTimer: Timer | null = null;
  let registryTimer: Timer | null = null;
  let refreshing: Promise<void> | null = null;
  let idleWaiters: (() => void)[] = [];

  const storeFailed = (error: unknown) => options.onStoreError?.(error as Error);

  const checkIdle = () => {
    if (claiming || inFlight.size > 0 || !drained) return;
    const waiters = idleWaiters;
    idleWaiters = [];
    for (const resolve of waiters) resolve();
  };

  const record = async (document: WatchedDocument, result: RemoteRead) => {
    const now = clock.now();
    counters?.documentsRead.add();
    const kept = { etag: document.etag, lastModified: document.lastModified };
    if (result.kind === 'failed') {
      counters?.documentFailures.add({ site: document.key });
      const failures = document.failures + 1;
      if (!failing.has(document.key)) options.onSiteState?.(document.key, result.reason);
      failing.set(document.key, { reason: result.reason, failures });
      await store.recordRead(document.key, {
        ...kept,
        failed: true,
        nextReadAt: nextReadAfterFailure(
          document.key,
          now,
          intervalMs,
          failures,
          result.retryAfterMs,
        ),
      });
      return;
    }
    if (failing.delete(document.key) || document.failures > 0) {
      options.onSiteState?.(document.key, null);
    }
    let validators = kept;
    if (result.kind === 'unchanged') {
      counters?.documentsNotModified.add();
    } else {
      // The alerts first: were the process to die between the two, the old validators would
      // have the document read whole again, and the look taken again, which changes nothing.
      const pushes = await store.recordLook(document.key, result.alerts, now, (alert) =>
        pushExpiresAt(alert, now),
      );
      if (pushes > 0) options.onNewPushes?.();
      validators = result.validators;
    }
    await store.recordRead(document.key, {
      ...validators,
      failed: false,
      nextReadAt: nextReadAt(document.key, now, intervalMs),
    });
  };

  const readOne = (document: WatchedDocument) => {
    const run = options
      .read(
        document.siteUrl,
        { etag: document.etag, lastModified: document.lastModified },
        document.failures,
      )
      .catch((error: unknown): RemoteRead => ({
        kind: 'failed',
        reason: `lecture impossible : ${(error as Error).message}.`,
      }))
      .then((result) => record(document, result))
      .catch(storeFailed)
      .finally(() => {
        inFlight.delete(run);
        if (concurrency - inFlight.size >= batch || inFlight.size === 0) pump();
        checkIdle();
      });
    inFlight.add(run);
  };

  const later = () => {
    if (pollTimer || stopped) return;
    pollTimer = clock.setTimer(pollMs, () => {
      pollTimer = null;
      pump();
    });
  };

  function pump(): void {
    if (stopped || claiming) return;
    const free = concurrency - inFlight.size;
    if (free <= 0) return;
    drained = false;
    claiming = store
      .claimDueReads(worker, clock.now(), leaseMs, free)
      .then(
        (documents) => {
          claiming = null;
          // Claimed while stopping: read all the same, rather than leave them leased to no one.
          for (const document of documents) readOne(document);
          if (stopped) return;
          if (documents.length < free) {
            drained = true;
            later();
          } else {
            pump();
          }
        },
        (error: unknown) => {
          claiming = null;
          drained = true;
          storeFailed(error);
          later();
        },
      )
      .finally(checkIdle);
  }

  const refreshRegistry = async () => {
    const registry = options.registry!;
    try {
      await store.syncWatchedSites(await registry.load());
      pump();
    } catch (error) {
      options.onRegistryError?.(error as Error);
    }
    scheduleRegistry();
  };
  const scheduleRegistry = () => {
    if (stopped || !options.registry) return;
    registryTimer = clock.setTimer(
      options.registry.refreshMs ?? DEFAULT_REGISTRY_REFRESH_MS,
      () => {
        refreshing = refreshRegistry().finally(() => (refreshing = null));
      },
    );
  };

  if (options.registry) {
    await store.syncWatchedSites(await options.registry.load());
    scheduleRegistry();
  }
  pump();

  return {
    failing: () => failing,
    idle: () =>
      new Promise<void>((resolve) => {
        idleWaiters.push(resolve);
        checkIdle();
      }),
    async stop() {
      stopped = true;
      pollTimer?.cancel();
      registryTimer?.cancel();
      await refreshing;
      while (claiming || inFlight.size > 0) await Promise.all([claiming, ...inFlight]);
      const waiters = idleWaiters;
      idleWaiters = [];
      for (const resolve of waiters) resolve();
    },
  };
}
