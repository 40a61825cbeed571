// The store's remote-reading part kept in memory, for the remote watcher's tests and
// measurements: claims leased as the real stores lease them, looks recorded as they record them
// (the first look of a site only notes its alerts; later ones give the alerts that are new).
// `recordingReadStore` wraps any store, this one or a database's, and keeps what was asked of it.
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
  leasedUntil: number;
}

export function memoryReadStore(): RemoteReadStore {
  const entries = new Map<string, Entry>();
  const known = new Map<string, Set<string>>();
  return {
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
            leasedUntil: 0,
          });
      }
    },
    async claimDueReads(_worker, now, leaseMs, limit) {
      // In the order the sites were added: one pass, cheap enough for measurements of 36,000.
      const due: Entry[] = [];
      for (const entry of entries.values()) {
        if (due.length === limit) break;
        if (entry.dueAt <= now && entry.leasedUntil <= now) due.push(entry);
      }
      for (const entry of due) entry.leasedUntil = now + leaseMs;
      return due.map(({ key, siteUrl, etag, lastModified, failures }) => ({
        key,
        siteUrl,
        etag,
        lastModified,
        failures,
      }));
    },
    async recordRead(key, outcome) {
      const entry = entries.get(key);
      if (!entry) return;
      entry.etag = outcome.etag;
      entry.lastModified = outcome.lastModified;
      entry.failures = outcome.failed ? entry.failures + 1 : 0;
      entry.dueAt = outcome.nextReadAt;
      entry.leasedUntil = 0;
    },
    async recordLook(key, alerts) {
      const first = !known.has(key);
      const seen = known.get(key) ?? new Set<string>();
      known.set(key, seen);
      let pushed = 0;
      for (const alert of alerts) {
        const name = `${alert.id} ${alert.start}`;
        if (seen.has(name)) continue;
        seen.add(name);
        if (!first) pushed += 1;
      }
      return pushed;
    },
  };
}

export interface RecordingReadStore extends RemoteReadStore {
  /** Every claim made, with the worker that made it and the keys it got. */
  claims: { worker: string; keys: string[] }[];
  /** Every read recorded, in order. */
  reads: { key: string; outcome: ReadOutcome }[];
  /** Every look recorded, in order, with how many of its alerts were to be pushed. */
  looks: { key: string; alerts: Alert[]; pushes: number }[];
  /** Resolves once `predicate` holds, checked after every read recorded. */
  until(predicate: () => boolean): Promise<void>;
}

export function recordingReadStore(inner: RemoteReadStore): RecordingReadStore {
  let waiters: { predicate: () => boolean; resolve: () => void }[] = [];
  const store: RecordingReadStore = {
    claims: [],
    reads: [],
    looks: [],
    until: (predicate) =>
      predicate()
        ? Promise.resolve()
        : new Promise((resolve) => waiters.push({ predicate, resolve })),
    syncWatchedSites: (sites) => inner.syncWatchedSites(sites),
    async claimDueReads(worker, now, leaseMs, limit) {
      const documents = await inner.claimDueReads(worker, now, leaseMs, limit);
      store.claims.push({ worker, keys: documents.map((document) => document.key) });
      return documents;
    },
    async recordRead(key, outcome) {
      await inner.recordRead(key, outcome);
      store.reads.push({ key, outcome });
      waiters = waiters.filter((waiter) => !(waiter.predicate() && (waiter.resolve(), true)));
    },
    async recordLook(key, alerts, now, expiresAt) {
      const pushes = await inner.recordLook(key, alerts, now, expiresAt);
      store.looks.push({ key, alerts: [...alerts], pushes });
      return pushes;
    },
  };
  return store;
}
