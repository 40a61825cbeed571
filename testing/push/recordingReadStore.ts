// The stores the remote read loop's tests run on, SQLite and PostgreSQL, each freshly opened, and
// `recordingReadStore`, which wraps one and keeps what was asked of it.
import { mkdir, mkdtemp } from 'node:fs/promises';
import { join } from 'node:path';
import type { Alert } from '@civora/documents';
import { openPushStore } from '../../publisher/push/openStore';
import type { PushStore, ReadOutcome } from '../../publisher/push/pushStore';
import type { RemoteReadStore } from '../../publisher/push/remoteWatcher';
import type { PostgresServer } from './postgres';

export const STORE_KINDS = ['SQLite', 'PostgreSQL'] as const;

/** An empty store of that kind: a SQLite file in a new folder under `root`, or a new database. */
export async function openEmptyStore(
  kind: (typeof STORE_KINDS)[number],
  root: string,
  postgres: () => PostgresServer,
): Promise<PushStore> {
  const dataDir = await mkdtemp(join(root, 'store-'));
  await mkdir(join(dataDir, 'push'));
  const database = kind === 'PostgreSQL' ? await postgres().database() : undefined;
  return openPushStore({ dataDir, database });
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
