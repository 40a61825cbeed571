// Remote reading as a sender process runs it: its connections, its read loop, and what it tells
// whoever runs it. `push serve --registry` runs it with the registry, keeping the list of sites;
// every other process (`push worker`) runs it without, and only reads what it claims.
import type { Clock } from './clock';
import { hostShares } from './hostShares';
import { readRemoteAlerts, openRemoteConnections } from './remoteAlerts';
import {
  startRemoteWatcher,
  type ReadCounters,
  type RemoteReadStore,
  type RemoteWatcher,
} from './remoteWatcher';
import { loadWatchedSites, type WatchedSite } from './watchedSites';

export interface RemoteReadingOptions {
  store: RemoteReadStore;
  /** The registry's address (https:) or file, in the one process that keeps the list of sites. */
  registry?: string;
  /** Whether sites on loopback are read (the local publisher, tests). */
  allowLoopback: boolean;
  /** Certificate authorities (PEM) trusted besides Node's own. */
  extraCa?: readonly string[];
  /** How often each document is read; 60 s by default. */
  intervalMs?: number;
  /** Reads in flight at once in this process; 64 by default. */
  concurrency?: number;
  /** This process's name in the leases. */
  worker?: string;
  counters?: ReadCounters;
  /** Told of the registry's list each time it is read (the authorities subscriptions are for). */
  onRegistry?: (sites: WatchedSite[]) => void;
  /** Wakes the fan-out when new alerts were recorded as pushes. */
  onNewPushes?: () => void;
  /** Where the French lines for whoever runs the sender go (the standard error, say). */
  log?: (line: string) => void;
  clock?: Clock;
}

/** Reads at once to one host, as many as the connections kept to it. */
const READS_PER_HOST = 8;
/** Of those, the most that sites failing at their last read may hold. */
const FAILING_READS_PER_HOST = 2;

/** Refused entries told one by one; a registry of the whole country may have many. */
const MAX_REFUSALS_TOLD = 20;

/** The host and port a site's reads go to; the site itself when it is no address. */
function hostOf(siteUrl: string): string {
  try {
    return new URL(siteUrl).host;
  } catch {
    return siteUrl;
  }
}

/**
 * Starts reading; with a registry, resolves once its list is in the store (rejects, with a
 * French sentence, when it cannot be read at all). `stop` also closes the connections.
 */
export async function startRemoteReading(options: RemoteReadingOptions): Promise<RemoteWatcher> {
  const log = options.log ?? (() => {});
  const connections = openRemoteConnections({
    allowLoopback: options.allowLoopback,
    extraCa: options.extraCa,
    maxSocketsPerHost: READS_PER_HOST,
  });
  const shares = hostShares(READS_PER_HOST, FAILING_READS_PER_HOST);
  const { registry } = options;
  // The registry is read again every hour: its refused entries are told once, until they change.
  let toldRefused = '';
  const tellRefused = (reasons: string[]) => {
    if (reasons.join('\n') === toldRefused) return;
    toldRefused = reasons.join('\n');
    for (const reason of reasons.slice(0, MAX_REFUSALS_TOLD)) log(`registre : ${reason}`);
    if (reasons.length > MAX_REFUSALS_TOLD) {
      log(`registre : et ${reasons.length - MAX_REFUSALS_TOLD} autres entrées refusées.`);
    }
  };
  try {
    const watcher = await startRemoteWatcher({
      store: options.store,
      read: (siteUrl, validators, failures) =>
        shares.run(hostOf(siteUrl), failures > 0, () =>
          readRemoteAlerts(siteUrl, validators, { connections, clock: options.clock }),
        ),
      worker: options.worker,
      intervalMs: options.intervalMs,
      concurrency: options.concurrency,
      clock: options.clock,
      counters: options.counters,
      onNewPushes: options.onNewPushes,
      registry: registry
        ? {
            load: async () => {
              const sites = await loadWatchedSites(registry, connections, {
                clock: options.clock,
                refused: tellRefused,
              });
              options.onRegistry?.(sites);
              return sites;
            },
          }
        : undefined,
      onSiteState: (key, failure) =>
        log(
          failure === null
            ? `${key} : les alertes se lisent de nouveau.`
            : `${key} : alertes illisibles, nouvel essai plus tard (${failure})`,
        ),
      onRegistryError: (error) =>
        log(`registre illisible, la liste des sites reste la même : ${error.message}`),
      onStoreError: (error) =>
        log(`lectures à distance : la base ne répond pas (${error.message}).`),
    });
    return {
      failing: () => watcher.failing(),
      idle: () => watcher.idle(),
      async stop() {
        await watcher.stop();
        connections.close();
      },
    };
  } catch (error) {
    connections.close();
    throw error;
  }
}
