// The push store in a SQLite file of the data folder, in write-ahead mode: what one process needs,
// with nothing to set up. One process at a time sends from a file: when it opens the file, it
// takes back the pushes a previous run held when it stopped or died, due again at once.
import Database from 'better-sqlite3';
import { closeSync, constants, openSync } from 'node:fs';
import type { Alert } from '@civora/documents';
import {
  alertContents,
  deliveryOf,
  FORGET_AFTER_FAILED_ALERTS,
  groupSteps,
  turnOf,
  withdrawnAlerts,
  type AlertOutcome,
  type DeliveryRow,
  type PushStore,
  type WatchedDocument,
} from './pushStore';
import { SQLITE_MIGRATIONS, VERSION_TABLE } from './storeSchema';

function migrate(db: Database.Database): void {
  db.transaction(() => {
    db.exec(VERSION_TABLE);
    const current = (db.prepare('SELECT max(version) FROM schema_version').pluck().get() ??
      0) as number;
    SQLITE_MIGRATIONS.slice(current).forEach((migration) => db.exec(migration));
    if (current < SQLITE_MIGRATIONS.length) {
      db.prepare('DELETE FROM schema_version').run();
      db.prepare('INSERT INTO schema_version (version) VALUES (?)').run(SQLITE_MIGRATIONS.length);
    }
  }).immediate();
}

/** Opens (or makes) the store in that file. */
export function openSqliteStore(file: string): PushStore {
  // Endpoints are capabilities: whoever holds one can push to that browser. The file is the
  // owner's alone from its creation; SQLite gives its journals the same mode.
  closeSync(openSync(file, constants.O_CREAT | constants.O_WRONLY | constants.O_NOFOLLOW, 0o600));
  const db = new Database(file);
  db.pragma('journal_mode = WAL');
  // In write-ahead mode NORMAL loses nothing when the process dies, only on a power cut.
  db.pragma('synchronous = NORMAL');
  db.pragma('busy_timeout = 5000');
  migrate(db);
  db.prepare(
    "UPDATE deliveries SET leased_by = NULL, next_attempt = ? WHERE state = 'pending' AND leased_by IS NOT NULL",
  ).run(Date.now());

  const statements = {
    subscribe: db.prepare(
      `INSERT INTO subscriptions (tenant, endpoint, p256dh, auth, created)
       VALUES (@tenant, @endpoint, @p256dh, @auth, @created)
       ON CONFLICT (tenant, endpoint) DO UPDATE SET p256dh = excluded.p256dh, auth = excluded.auth`,
    ),
    findSubscription: db
      .prepare('SELECT id FROM subscriptions WHERE tenant = ? AND endpoint = ?')
      .pluck(),
    deleteSubscription: db.prepare('DELETE FROM subscriptions WHERE id = ?'),
    endPendingOf: db.prepare(
      "UPDATE deliveries SET state = ? WHERE subscription = ? AND state = 'pending'",
    ),
    count: db.prepare('SELECT count(*) FROM subscriptions WHERE tenant = ?').pluck(),
    total: db.prepare('SELECT count(*) FROM subscriptions').pluck(),
    outcomes: db.prepare(
      `SELECT a.alert_id AS id, a.start AS start,
         count(CASE d.state WHEN 'accepted' THEN 1 END) AS accepted,
         count(CASE d.state WHEN 'refused' THEN 1 END) AS refused,
         count(CASE d.state WHEN 'pending' THEN 1 END) AS pending
       FROM alerts a LEFT JOIN deliveries d ON d.alert = a.id
       WHERE a.tenant = ? GROUP BY a.id ORDER BY a.id DESC`,
    ),
    looked: db.prepare('SELECT 1 FROM looked WHERE tenant = ?').pluck(),
    markLooked: db.prepare('INSERT OR IGNORE INTO looked (tenant, since) VALUES (?, ?)'),
    recordAlert: db.prepare(
      `INSERT OR IGNORE INTO alerts (tenant, alert_id, start, content, recorded, expires)
       VALUES (@tenant, @id, @start, @content, @recorded, @expires)`,
    ),
    fanOut: db.prepare(
      `INSERT INTO deliveries (alert, subscription, state, next_attempt, turn)
       SELECT ?, id, 'pending', ?,
         ${turnOf("substr(endpoint, 1, instr(substr(endpoint, 9) || '/', '/') + 7)")}
       FROM subscriptions WHERE tenant = ?`,
    ),
    pendingAlerts: db.prepare(
      `SELECT DISTINCT a.id, a.alert_id AS alertId, a.start FROM alerts a
       JOIN deliveries d ON d.alert = a.id AND d.state = 'pending' WHERE a.tenant = ?`,
    ),
    cancelAlert: db.prepare(
      "UPDATE deliveries SET state = 'cancelled' WHERE alert = ? AND state = 'pending'",
    ),
    due: db.prepare(
      `SELECT d.alert, d.subscription, d.attempts, a.tenant, s.endpoint, s.p256dh, s.auth,
         a.content, a.expires, t.site_url AS siteUrl, t.icon
       FROM deliveries d
       JOIN subscriptions s ON s.id = d.subscription
       JOIN alerts a ON a.id = d.alert
       LEFT JOIN sites t ON t.key = a.tenant
       WHERE d.state = 'pending' AND d.next_attempt <= ?
       ORDER BY d.next_attempt, d.turn, d.alert, d.subscription LIMIT ?`,
    ),
    lease: db.prepare(
      `UPDATE deliveries SET next_attempt = ?, leased_by = ?
       WHERE alert = ? AND subscription = ? AND state = 'pending'`,
    ),
    renew: db.prepare(
      `UPDATE deliveries SET next_attempt = ?
       WHERE alert = ? AND subscription = ? AND state = 'pending' AND leased_by = ?`,
    ),
    release: db.prepare(
      `UPDATE deliveries SET next_attempt = ?, leased_by = NULL
       WHERE alert = ? AND subscription = ? AND state = 'pending' AND leased_by = ?`,
    ),
    next: db.prepare("SELECT min(next_attempt) FROM deliveries WHERE state = 'pending'").pluck(),
    settle: db.prepare(
      `UPDATE deliveries SET state = ?, attempts = attempts + 1
       WHERE alert = ? AND subscription = ? AND state = 'pending'`,
    ),
    retry: db.prepare(
      `UPDATE deliveries SET attempts = attempts + 1, next_attempt = ?, leased_by = NULL
       WHERE alert = ? AND subscription = ? AND state = 'pending'`,
    ),
    missedAlert: db.prepare(
      'UPDATE subscriptions SET failed_alerts = failed_alerts + 1 WHERE id = ? RETURNING failed_alerts',
    ),
    reachedAgain: db.prepare(
      'UPDATE subscriptions SET failed_alerts = 0 WHERE id = ? AND failed_alerts > 0',
    ),
    health: db.prepare(
      `SELECT count(*) AS queueDepth, min(a.recorded) AS oldestPendingAt
       FROM deliveries d JOIN alerts a ON a.id = d.alert WHERE d.state = 'pending'`,
    ),
    describe: db.prepare(
      `INSERT INTO sites (key, site_url, name, icon) VALUES (@key, @siteUrl, @name, @icon)
       ON CONFLICT (key) DO UPDATE SET site_url = excluded.site_url, name = excluded.name,
         icon = excluded.icon`,
    ),
    watch: db.prepare('INSERT OR IGNORE INTO watched_documents (key, next_read) VALUES (?, 0)'),
    watchedKeys: db.prepare('SELECT key FROM watched_documents').pluck(),
    unwatch: db.prepare('DELETE FROM watched_documents WHERE key = ?'),
    dueReads: db.prepare(
      `SELECT w.key, t.site_url AS siteUrl, w.etag, w.last_modified AS lastModified, w.failures
       FROM watched_documents w JOIN sites t ON t.key = w.key
       WHERE w.next_read <= ? ORDER BY w.next_read, w.key LIMIT ?`,
    ),
    leaseRead: db.prepare(
      'UPDATE watched_documents SET next_read = ?, leased_by = ? WHERE key = ?',
    ),
    readDone: db.prepare(
      `UPDATE watched_documents SET etag = @etag, last_modified = @lastModified, failures = 0,
         next_read = @nextReadAt, leased_by = NULL WHERE key = @key`,
    ),
    readFailed: db.prepare(
      `UPDATE watched_documents SET failures = failures + 1, next_read = @nextReadAt,
         leased_by = NULL WHERE key = @key`,
    ),
    setting: db.prepare('SELECT value FROM settings WHERE name = ?').pluck(),
    addSetting: db.prepare('INSERT OR IGNORE INTO settings (name, value) VALUES (?, ?)'),
    setSetting: db.prepare(
      'INSERT INTO settings (name, value) VALUES (?, ?) ON CONFLICT (name) DO UPDATE SET value = excluded.value',
    ),
  };

  const forget = db.transaction((id: number, state: 'refused' | 'cancelled') => {
    statements.deleteSubscription.run(id);
    statements.endPendingOf.run(state, id);
  });

  const recordLook = db.transaction(
    (
      tenant: string,
      alerts: readonly Alert[],
      now: number,
      expiresAt: (alert: Alert) => number,
    ) => {
      const first = !statements.looked.get(tenant);
      statements.markLooked.run(tenant, now);
      const pending = statements.pendingAlerts.all(tenant) as {
        id: number;
        alertId: number;
        start: string;
      }[];
      // Withdrawn before everyone had it: nobody else is to be told of it.
      for (const id of withdrawnAlerts(pending, alerts)) statements.cancelAlert.run(id);
      let pushed = 0;
      for (const alert of alerts) {
        const { changes, lastInsertRowid } = statements.recordAlert.run({
          tenant,
          id: alert.id,
          start: alert.start,
          content: JSON.stringify(alert),
          recorded: now,
          expires: expiresAt(alert),
        });
        if (changes === 0 || first) continue;
        statements.fanOut.run(lastInsertRowid, now, tenant);
        pushed += 1;
      }
      return pushed;
    },
  );

  const recordSteps = db.transaction((steps: Parameters<PushStore['recordSteps']>[0]) => {
    const { accepted, refused, retry, gone } = groupSteps(steps);
    for (const d of accepted) statements.settle.run('accepted', d.alert, d.subscription);
    for (const d of refused) statements.settle.run('refused', d.alert, d.subscription);
    for (const { delivery: d, at } of retry) statements.retry.run(at, d.alert, d.subscription);
    // One reached by another alert of the same turn has not stopped working.
    const reached = new Set(accepted.map((d) => d.subscription));
    for (const id of reached) statements.reachedAgain.run(id);
    for (const { subscription: id } of refused) {
      if (reached.has(id)) continue;
      const missed = statements.missedAlert.get(id) as { failed_alerts: number } | undefined;
      if (missed && missed.failed_alerts >= FORGET_AFTER_FAILED_ALERTS) forget(id, 'refused');
    }
    for (const id of gone) forget(id, 'refused');
  });

  const contentOf = alertContents();
  const claim = db.transaction((worker: string, now: number, leaseMs: number, limit: number) => {
    const rows = statements.due.all(now, limit) as DeliveryRow[];
    for (const row of rows)
      statements.lease.run(now + leaseMs, worker, row.alert, row.subscription);
    return rows.map((row) => deliveryOf(row, contentOf, now + leaseMs));
  });
  const claimReads = db.transaction(
    (worker: string, now: number, leaseMs: number, limit: number) => {
      const rows = statements.dueReads.all(now, limit) as WatchedDocument[];
      for (const row of rows) statements.leaseRead.run(now + leaseMs, worker, row.key);
      return rows;
    },
  );
  const syncWatched = db.transaction((sites: Parameters<PushStore['syncWatchedSites']>[0]) => {
    const listed = new Set(sites.map((site) => site.key));
    for (const key of statements.watchedKeys.all() as string[]) {
      if (!listed.has(key)) statements.unwatch.run(key);
    }
    for (const site of sites) {
      statements.describe.run(site);
      statements.watch.run(site.key);
    }
  });
  const describeSites = db.transaction((sites: Parameters<PushStore['describeSites']>[0]) => {
    for (const site of sites) statements.describe.run(site);
  });
  const forHeld = (statement: Database.Statement) =>
    db.transaction(
      (
        worker: string,
        deliveries: readonly { alert: number; subscription: number }[],
        at: number,
      ) => {
        for (const d of deliveries) statement.run(at, d.alert, d.subscription, worker);
      },
    );
  const renew = forHeld(statements.renew);
  const release = forHeld(statements.release);

  // Only this process writes pushes to the file: it tells its own listeners.
  const listeners = new Set<() => void>();

  return {
    async subscribe(tenant, { endpoint, p256dh, auth }) {
      statements.subscribe.run({ tenant, endpoint, p256dh, auth, created: Date.now() });
    },
    async unsubscribe(tenant, endpoint) {
      const id = statements.findSubscription.get(tenant, endpoint) as number | undefined;
      if (id !== undefined) forget(id, 'cancelled');
    },
    subscriptionCount: async (tenant) => statements.count.get(tenant) as number,
    subscriptionTotal: async () => statements.total.get() as number,
    alertOutcomes: async (tenant) => statements.outcomes.all(tenant) as AlertOutcome[],
    hasLooked: async (tenant) => Boolean(statements.looked.get(tenant)),
    async recordLook(tenant, alerts, now, expiresAt) {
      const pushed = recordLook(tenant, alerts, now, expiresAt);
      if (pushed > 0) for (const listener of listeners) listener();
      return pushed;
    },
    describeSites: async (sites) => describeSites(sites),
    syncWatchedSites: async (sites) => syncWatched(sites),
    claimDueReads: async (worker, now, leaseMs, limit) => claimReads(worker, now, leaseMs, limit),
    async recordRead(key, { etag, lastModified, failed, nextReadAt }) {
      if (failed) statements.readFailed.run({ key, nextReadAt });
      else statements.readDone.run({ key, etag, lastModified, nextReadAt });
    },
    claimDeliveries: async (worker, now, leaseMs, limit) => claim(worker, now, leaseMs, limit),
    renewLeases: async (worker, deliveries, until) => renew(worker, deliveries, until),
    releaseLeases: async (worker, deliveries, now) => release(worker, deliveries, now),
    nextAttemptAt: async () => (statements.next.get() as number | null) ?? null,
    recordSteps: async (steps) => recordSteps(steps),
    health: async () =>
      statements.health.get() as { queueDepth: number; oldestPendingAt: number | null },
    async claimSetting(name, value) {
      statements.addSetting.run(name, value);
      return statements.setting.get(name) as string;
    },
    setting: async (name) => (statements.setting.get(name) as string | undefined) ?? null,
    async setSetting(name, value) {
      statements.setSetting.run(name, value);
    },
    onNewPushes(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    async close() {
      listeners.clear();
      db.close();
    },
  };
}
