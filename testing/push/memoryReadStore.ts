// The store's remote-reading part kept in memory, for the remote watcher's tests and
// measurements: claims leased as the real stores lease them, looks recorded as they record them
// (the first look of a site only notes its alerts; later ones give the alerts that are new).
import type { Alert } from '@civora/documents';
import type {
  ReadOutcome,
  RemoteReadStore,
  WatchedDocument,
} from '../../publisher/push/remoteWatcher';
import type { WatchedSite } from '../../publisher/push/watchedSites';

interface Entry extends WatchedDocument {
  name: string;
  icon: string | null;
  dueAt: number;
  leasedTo: string | null;
  leasedUntil: number;
}

export interface MemoryReadStore extends RemoteReadStore {
  /** Each site's entry, by key. */
  entries: Map<string, Entry>;
  /** The alerts recorded as new (to push), in order, with their site. */
  pushed: { key: string; alert: Alert }[];
  /** The alerts of each site's last look. */
  looked: Map<string, Alert[]>;
  /** Every claim made, with the worker that made it and the keys it got. */
  claims: { worker: string; keys: string[] }[];
  /** Every read recorded, in order. */
  reads: { key: string; outcome: ReadOutcome }[];
  /** Resolves once `predicate` holds, checked after every read recorded. */
  until(predicate: () => boolean): Promise<void>;
}

export function memoryReadStore(): MemoryReadStore {
  const entries = new Map<string, Entry>();
  const known = new Map<string, Set<string>>();
  let waiters: { predicate: () => boolean; resolve: () => void }[] = [];
  const store: MemoryReadStore = {
    entries,
    pushed: [],
    looked: new Map(),
    claims: [],
    reads: [],
    until: (predicate) =>
      predicate()
        ? Promise.resolve()
        : new Promise((resolve) => waiters.push({ predicate, resolve })),
    async syncWatchedSites(sites: WatchedSite[]) {
      const keys = new Set(sites.map((site) => site.key));
      for (const key of entries.keys()) if (!keys.has(key)) entries.delete(key);
      for (const site of sites) {
        const entry = entries.get(site.key);
        if (entry)
          Object.assign(entry, { siteUrl: site.siteUrl, name: site.name, icon: site.icon });
        else
          entries.set(site.key, {
            ...site,
            etag: null,
            lastModified: null,
            failures: 0,
            dueAt: 0,
            leasedTo: null,
            leasedUntil: 0,
          });
      }
    },
    async claimDueReads(worker, now, leaseMs, limit) {
      // In the order the sites were added: one pass, cheap enough for measurements of 36,000.
      const due: Entry[] = [];
      for (const entry of entries.values()) {
        if (due.length === limit) break;
        if (entry.dueAt <= now && entry.leasedUntil <= now) due.push(entry);
      }
      for (const entry of due) {
        entry.leasedTo = worker;
        entry.leasedUntil = now + leaseMs;
      }
      store.claims.push({ worker, keys: due.map((entry) => entry.key) });
      return due.map(({ key, siteUrl, etag, lastModified, failures }) => ({
        key,
        siteUrl,
        etag,
        lastModified,
        failures,
      }));
    },
    async recordRead(key, outcome) {
      store.reads.push({ key, outcome });
      const entry = entries.get(key);
      if (entry) {
        entry.etag = outcome.etag;
        entry.lastModified = outcome.lastModified;
        entry.failures = outcome.failed ? entry.failures + 1 : 0;
        entry.dueAt = outcome.nextReadAt;
        entry.leasedTo = null;
        entry.leasedUntil = 0;
      }
      waiters = waiters.filter((waiter) => !(waiter.predicate() && (waiter.resolve(), true)));
    },
    async recordLook(key, alerts) {
      const first = !known.has(key);
      const seen = known.get(key) ?? new Set<string>();
      known.set(key, seen);
      store.looked.set(key, [...alerts]);
      let pushed = 0;
      for (const alert of alerts) {
        const name = `${alert.id} ${alert.start}`;
        if (seen.has(name)) continue;
        seen.add(name);
        if (first) continue;
        store.pushed.push({ key, alert });
        pushed += 1;
      }
      return pushed;
    },
  };
  return store;
}
