// The authorities' alert sender: takes the subscriptions browsers and phones post, and pushes
// every new alert of a served site to each subscription of that site, once.
import { realClock, type Clock } from './clock';
import { openPushStore, type StoreLocation } from './openStore';
import { pushExpiresAt } from './payload';
import type { AlertOutcome, Delivery, PushStore } from './pushStore';
import type { NextStep } from './retryPolicy';
import { readSiteAlerts, watchSiteAlerts, type SiteWatch } from './siteAlerts';
import {
  checkEndpointHost,
  readSubscription,
  readUnsubscription,
  SubscriptionRefused,
} from './subscriptionBody';
import {
  DEFAULT_SUBSCRIPTION_LIMITS,
  subscriptionGate,
  type SubscriptionLimits,
} from './subscriptionLimits';
import { loadSenderKeys } from './vapidKeys';
import { checkSenderKey, recordContact, startPushWorker, type PushWorker } from './worker';

export { pushStorePath } from './openStore';

export interface SenderSite {
  /** The served site's key, as `serve` names sites (its folder's name). */
  key: string;
  folder: string;
  /** The site's address as its subscribers reach it; the pushes' `url`. */
  siteUrl: string;
  name: string;
  /** The address of the authority's icon; none when the manifest names none. */
  icon: string | null;
}

export interface SenderOptions extends StoreLocation {
  /**
   * The data folder: the key pair lives in its `push/` folder, and so does the store unless
   * `database` names a PostgreSQL one.
   */
  dataDir: string;
  sites: SenderSite[];
  /**
   * Whether subscriptions are taken for an authority that is not one of `sites` (those of a
   * registry, read from afar); none by default.
   */
  serves?: (key: string) => boolean;
  /** The VAPID contact, a mailto: or https: address. */
  contact: string;
  /** Whether push services on loopback are reached (the local publisher). */
  allowLoopback: boolean;
  /** Pushes in flight at once; 64 by default. */
  concurrency?: number;
  /** Certificate authorities (PEM) trusted besides Node's own. */
  extraCa?: readonly string[];
  /** How often each document is read again besides the file system's notices; 3 s by default. */
  rereadMs?: number;
  clock?: Clock;
  /** How long a push this process claimed is its alone unless renewed. */
  leaseMs?: number;
  /** Told of each push's step once it is recorded (tests, measurements). */
  onStep?: (delivery: Delivery, step: NextStep) => void;
  /** What clients may add; DEFAULT_SUBSCRIPTION_LIMITS where not given. */
  limits?: Partial<SubscriptionLimits>;
}

export interface Sender {
  /** The application server key that every served manifest is to name. */
  publicKey: string;
  /**
   * Takes a subscription body for a site, posted from that client address (none when unknown);
   * throws SubscriptionRefused.
   */
  subscribe(key: string, body: unknown, client?: string | null): Promise<void>;
  /** Takes an unsubscription body for a site; an unknown endpoint is no error. */
  unsubscribe(key: string, body: unknown): Promise<void>;
  subscriptionCount(key: string): Promise<number>;
  alertOutcomes(key: string): Promise<AlertOutcome[]>;
  /** The store it records in (health, remote reading, measurements). */
  store: PushStore;
  /** Looks for due pushes now (new ones were recorded). */
  kick(): void;
  /** Resolves once nothing is in flight and nothing pending is due (tests, measurements). */
  settled(): Promise<void>;
  /** Stops watching and pushing, waits for the pushes in flight, closes the store. */
  stop(): Promise<void>;
}

const DEFAULT_REREAD_MS = 3000;

/**
 * Starts the sender. Before it resolves it has read every site's alerts once: on the very first
 * run they are recorded as already sent; on later runs, whatever appeared meanwhile is pushed.
 */
export async function startSender(options: SenderOptions): Promise<Sender> {
  const clock = options.clock ?? realClock;
  const policy = { allowLoopback: options.allowLoopback };
  const keys = await loadSenderKeys(options.dataDir);
  const store = await openPushStore(options);
  const sites = new Map(options.sites.map((site) => [site.key, site]));
  let fanOut: PushWorker;
  try {
    await checkSenderKey(store, keys);
    await recordContact(store, options.contact);
    // Any worker sharing the store builds these authorities' payloads from what is said here.
    await store.describeSites(
      options.sites.map(({ key, siteUrl, name, icon }) => ({ key, siteUrl, name, icon })),
    );
    fanOut = startPushWorker({
      store,
      keys,
      contact: options.contact,
      allowLoopback: options.allowLoopback,
      extraCa: options.extraCa,
      concurrency: options.concurrency,
      leaseMs: options.leaseMs,
      clock,
      onStep: options.onStep,
    });
  } catch (error) {
    await store.close();
    throw error;
  }
  // One look at a time per site; a change noticed during a look is looked at after it.
  const looking = new Map<string, Promise<void>>();
  const again = new Set<string>();
  let stopped = false;
  const lookOnce = async (site: SenderSite) => {
    const alerts = await readSiteAlerts(site.folder, () => store.hasLooked(site.key));
    if (alerts === null || stopped) return;
    const now = clock.now();
    const pushes = await store.recordLook(site.key, alerts, now, (alert) =>
      pushExpiresAt(alert, now),
    );
    if (pushes > 0) fanOut.kick();
  };
  const look = (site: SenderSite): Promise<void> => {
    const running = looking.get(site.key);
    if (running) {
      again.add(site.key);
      return running;
    }
    const run = (async () => {
      do {
        again.delete(site.key);
        await lookOnce(site).catch(() => {});
      } while (again.has(site.key) && !stopped);
    })().finally(() => looking.delete(site.key));
    looking.set(site.key, run);
    return run;
  };

  let watches: SiteWatch[] = [];
  try {
    await Promise.all(options.sites.map(look));
    fanOut.kick();
    watches = options.sites.map((site) =>
      watchSiteAlerts(site.folder, () => void look(site), options.rereadMs ?? DEFAULT_REREAD_MS),
    );
  } catch (error) {
    await fanOut.stop();
    await store.close();
    throw error;
  }

  const gate = subscriptionGate(
    { ...DEFAULT_SUBSCRIPTION_LIMITS, ...options.limits },
    (key) => store.subscriptionCount(key),
    clock,
  );
  const siteOf = (key: string) => {
    if (!sites.has(key) && !options.serves?.(key)) {
      throw new SubscriptionRefused(404, 'Cette collectivité n’est pas servie ici.');
    }
  };

  return {
    publicKey: keys.publicKey,
    async subscribe(key, body, client = null) {
      siteOf(key);
      const subscription = readSubscription(body);
      await gate.admit(key, client, subscription.endpoint);
      await checkEndpointHost(subscription.endpoint, policy);
      await store.subscribe(key, subscription);
    },
    async unsubscribe(key, body) {
      siteOf(key);
      // No check of the host: forgetting an address reaches nobody.
      await store.unsubscribe(key, readUnsubscription(body).endpoint);
    },
    subscriptionCount: (key) => store.subscriptionCount(key),
    alertOutcomes: (key) => store.alertOutcomes(key),
    store,
    kick: () => fanOut.kick(),
    settled: () => fanOut.settled(),
    async stop() {
      stopped = true;
      for (const watch of watches) watch.close();
      await Promise.all(looking.values());
      await fanOut.stop();
      await store.close();
    },
  };
}
