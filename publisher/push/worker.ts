// The sending side of the alert sender: takes due pushes from the store, builds each one's
// payload from what the store says of its authority, encrypts, signs and sends it. `push serve`
// runs one in its own process; `push worker` processes, on as many machines as needed, run one
// each against the same PostgreSQL database and share its pushes.
import { randomBytes } from 'node:crypto';
import { hostname } from 'node:os';
import type { Alert } from '@civora/documents';
import { realClock, type Clock } from './clock';
import { startFanOut, type FanOut } from './fanOut';
import { openPushStore, type StoreLocation } from './openStore';
import { pushPayload, pushUrgency, type PayloadSite } from './payload';
import type { Delivery, PushStore } from './pushStore';
import { createTransport } from './pushTransport';
import { startRemoteReading } from './remoteReading';
import type { ReadCounters, RemoteWatcher } from './remoteWatcher';
import type { NextStep } from './retryPolicy';
import { readSenderKeys, type SenderKeys } from './vapidKeys';

export interface PushWorkerOptions {
  store: PushStore;
  keys: SenderKeys;
  /** The VAPID contact, a mailto: or https: address. */
  contact: string;
  /** Whether push services on loopback are reached (the local publisher, tests). */
  allowLoopback: boolean;
  /** Certificate authorities (PEM) trusted besides Node's own. */
  extraCa?: readonly string[];
  /** Pushes in flight at once; 64 by default. */
  concurrency?: number;
  /** How long a claimed push is this worker's alone unless renewed; 2 minutes by default. */
  leaseMs?: number;
  /** Looks for due pushes this often besides being told of new ones; never when null. */
  pollMs?: number | null;
  /** This worker's name in the store's leases; made unique when not given. */
  worker?: string;
  clock?: Clock;
  /** Told of each push's step once it is recorded (tests, measurements). */
  onStep?: (delivery: Delivery, step: NextStep) => void;
}

export interface PushWorker {
  worker: string;
  /** Looks for due pushes now. */
  kick(): void;
  /** Resolves once nothing is in flight and nothing pending is due. */
  settled(): Promise<void>;
  /** Takes no new push and waits for those in flight; the store stays open. */
  stop(): Promise<void>;
}

const DEFAULT_CONCURRENCY = 64;
/**
 * Well beyond a push's time (a minute at most: 30 s to go out, 30 s to be answered): a live
 * worker renews it long before.
 */
export const DEFAULT_LEASE_MS = 120_000;
const SECOND = 1000;
const SENDER_KEY = 'sender_key';
const CONTACT = 'contact';

/** A name for this process's leases, unique across machines and restarts. */
export function workerName(): string {
  return `${hostname()}:${process.pid}:${randomBytes(4).toString('hex')}`;
}

/**
 * Records the sender's public key in the store, or checks it against the one recorded: a worker
 * signing with another key would have every push refused by the push services.
 */
export async function checkSenderKey(store: PushStore, keys: SenderKeys): Promise<void> {
  const recorded = await store.claimSetting(SENDER_KEY, keys.publicKey);
  if (recorded !== keys.publicKey) {
    throw new Error(
      `les abonnements de cette base sont liés à la clé ${recorded}, et cet expéditeur a la clé ` +
        `${keys.publicKey} : donnez-lui le fichier push/vapid.json de l’expéditeur qui les a reçus.`,
    );
  }
}

/** Keeps the contact push services are given, for workers started without one. */
export function recordContact(store: PushStore, contact: string): Promise<void> {
  return store.setSetting(CONTACT, contact);
}

export function startPushWorker(options: PushWorkerOptions): PushWorker {
  const clock = options.clock ?? realClock;
  const worker = options.worker ?? workerName();
  const transport = createTransport({
    keys: options.keys,
    contact: options.contact,
    policy: { allowLoopback: options.allowLoopback },
    extraCa: options.extraCa,
  });

  // Every push of an alert carries the same text: made once per alert, not once per subscriber.
  // The store hands out one object per alert, and an alert belongs to one authority.
  const payloads = new WeakMap<Alert, string>();
  const payloadOf = (content: Alert, site: PayloadSite) => {
    let payload = payloads.get(content);
    if (payload === undefined) {
      payload = pushPayload(content, site);
      payloads.set(content, payload);
    }
    return payload;
  };

  const send = (delivery: Delivery) => {
    // Kept pending until a process serving the authority describes it.
    if (!delivery.site) return Promise.reject(new Error(`${delivery.tenant} n’est pas décrit`));
    return transport.send({
      endpoint: delivery.endpoint,
      p256dh: delivery.p256dh,
      auth: delivery.auth,
      payload: payloadOf(delivery.content, delivery.site),
      ttlSeconds: Math.max(1, Math.floor((delivery.expiresAt - clock.now()) / SECOND)),
      urgency: pushUrgency(delivery.content.level),
    });
  };
  const fanOut: FanOut = startFanOut({
    store: options.store,
    send,
    clock,
    concurrency: options.concurrency ?? DEFAULT_CONCURRENCY,
    worker,
    leaseMs: options.leaseMs ?? DEFAULT_LEASE_MS,
    pollMs: options.pollMs,
    onStep: options.onStep,
  });
  const stopListening = options.store.onNewPushes(() => fanOut.kick());
  fanOut.kick();

  return {
    worker,
    kick: () => fanOut.kick(),
    settled: () => fanOut.settled(),
    async stop() {
      stopListening();
      await fanOut.stop();
      transport.close();
    },
  };
}

export interface WorkerProcessOptions
  extends Omit<PushWorkerOptions, 'store' | 'keys' | 'contact'>, StoreLocation {
  /** The contact; by default the one the sender that takes the subscriptions recorded. */
  contact?: string;
  /** How often each authority's document read from afar is read; 60 s by default. */
  readIntervalMs?: number;
  /** Counts the reads this process makes of documents read from afar. */
  readCounters?: ReadCounters;
  /** Where the French lines on sites read from afar go (the standard error, say). */
  log?: (line: string) => void;
}

/** Polling besides the database's notices, in case a notice was lost with its connection. */
const WORKER_POLL_MS = 10_000;

/**
 * A worker of its own (`push worker`): the data folder gives the key pair, which must be the one
 * of the sender that takes the subscriptions; the store is opened here and closed on stop.
 */
export async function runWorker(
  options: WorkerProcessOptions,
): Promise<PushWorker & { store: PushStore }> {
  const keys = await readSenderKeys(options.dataDir);
  if (!keys) {
    throw new Error(
      `aucune clé d’expéditeur dans ${options.dataDir} : copiez-y le fichier push/vapid.json ` +
        'de l’expéditeur qui reçoit les abonnements.',
    );
  }
  const store = await openPushStore(options);
  try {
    await checkSenderKey(store, keys);
    const contact = options.contact ?? (await store.setting(CONTACT));
    if (!contact) {
      throw new Error(
        'aucun contact pour les services de notification : indiquez --contact mailto:… ou https:….',
      );
    }
    const { readIntervalMs, readCounters, log, ...workerOptions } = options;
    const worker = startPushWorker({
      pollMs: WORKER_POLL_MS,
      ...workerOptions,
      store,
      keys,
      contact,
    });
    // Reads its share of the documents that the process keeping the registry listed; a document
    // stays leased to one process at a time, so each is read once per interval by one of them.
    let reading: RemoteWatcher;
    try {
      reading = await startRemoteReading({
        store,
        allowLoopback: options.allowLoopback,
        extraCa: options.extraCa,
        intervalMs: readIntervalMs,
        worker: worker.worker,
        counters: readCounters,
        onNewPushes: () => worker.kick(),
        log,
        clock: options.clock,
      });
    } catch (error) {
      await worker.stop();
      throw error;
    }
    return {
      ...worker,
      store,
      async stop() {
        await reading.stop();
        await worker.stop();
        await store.close();
      },
    };
  } catch (error) {
    await store.close();
    throw error;
  }
}
