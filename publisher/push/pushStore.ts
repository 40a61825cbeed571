// What the alert sender must not forget across a restart or a crash: who subscribed to which
// authority, which alerts it has already taken into account, and where each push stands.
// Every change is a SQLite transaction in write-ahead mode, committed as soon as it is known (the
// outcomes of the pushes answered in one turn of the event loop go in one transaction), so that a
// process killed at any instant loses no subscription and never pushes again what it recorded as
// sent.
import Database from 'better-sqlite3';
import { closeSync, constants, openSync } from 'node:fs';
import type { Alert } from '@civora/documents';
import type { NextStep } from './retryPolicy';
import type { Subscription } from './subscriptionBody';

export interface AlertOutcome {
  /** The alert's id and start, which together name it. */
  id: number;
  start: string;
  accepted: number;
  refused: number;
  pending: number;
}

/** A push still to be made: one alert to one subscription. */
export interface Delivery {
  alert: number;
  subscription: number;
  /** Attempts made so far. */
  attempts: number;
  tenant: string;
  endpoint: string;
  p256dh: string;
  auth: string;
  content: Alert;
  /** When the alert stops being worth delivering, in milliseconds since the epoch. */
  expiresAt: number;
}

export interface PushStore {
  /** Takes a subscription; the same endpoint again replaces its keys. */
  subscribe(tenant: string, subscription: Subscription): void;
  /** Forgets a subscription and cancels what it still had to receive; unknown is no error. */
  unsubscribe(tenant: string, endpoint: string): void;
  subscriptionCount(tenant: string): number;
  /** Each recorded alert of the authority, the latest first, with where its pushes stand. */
  alertOutcomes(tenant: string): AlertOutcome[];
  /** Whether the sender has ever read this authority's alerts. */
  hasLooked(tenant: string): boolean;
  /**
   * Takes in the alerts an authority's document lists now. On the first look they are only
   * recorded; afterwards each alert not yet recorded gets a pending push per subscription.
   * Pending pushes of recorded alerts the document no longer lists are cancelled. Gives the
   * number of alerts that were new and are to be pushed.
   */
  recordLook(
    tenant: string,
    alerts: readonly Alert[],
    now: number,
    expiresAt: (alert: Alert) => number,
  ): number;
  /** Pending pushes due at `now`, the longest waiting first. */
  dueDeliveries(now: number, limit: number): Delivery[];
  /** When the earliest pending push is due; null when none is pending. */
  nextAttemptAt(): number | null;
  accepted(delivery: Delivery): void;
  /** The push service refused it for good (or its time ran out): never tried again. */
  refused(delivery: Delivery): void;
  retryAt(delivery: Delivery, at: number): void;
  /** The push service says the subscription is gone: it is deleted, its pending pushes refused. */
  removeSubscription(subscription: number): void;
  /** Records the steps of several pushes in one transaction, in order. */
  recordSteps(steps: readonly { delivery: Delivery; step: NextStep }[]): void;
  close(): void;
}

const SCHEMA = `
CREATE TABLE IF NOT EXISTS subscriptions (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  tenant TEXT NOT NULL,
  endpoint TEXT NOT NULL,
  p256dh TEXT NOT NULL,
  auth TEXT NOT NULL,
  created INTEGER NOT NULL,
  UNIQUE (tenant, endpoint)
);
CREATE TABLE IF NOT EXISTS looked (
  tenant TEXT PRIMARY KEY,
  since INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS alerts (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  tenant TEXT NOT NULL,
  alert_id INTEGER NOT NULL,
  start TEXT NOT NULL,
  content TEXT NOT NULL,
  recorded INTEGER NOT NULL,
  expires INTEGER NOT NULL,
  UNIQUE (tenant, alert_id, start)
);
CREATE TABLE IF NOT EXISTS deliveries (
  alert INTEGER NOT NULL,
  subscription INTEGER NOT NULL,
  state TEXT NOT NULL CHECK (state IN ('pending', 'accepted', 'refused', 'cancelled')),
  attempts INTEGER NOT NULL DEFAULT 0,
  next_attempt INTEGER NOT NULL,
  PRIMARY KEY (alert, subscription)
) WITHOUT ROWID;
CREATE INDEX IF NOT EXISTS deliveries_due ON deliveries (next_attempt) WHERE state = 'pending';
CREATE INDEX IF NOT EXISTS deliveries_by_subscription ON deliveries (subscription);
`;

/** A delivery as the store keeps it: the alert as JSON text, its end of life as `expires`. */
type DeliveryRow = Omit<Delivery, 'content' | 'expiresAt'> & { content: string; expires: number };

/** Opens (or makes) the store in that file. */
export function openPushStore(file: string): PushStore {
  // Endpoints are capabilities: whoever holds one can push to that browser. The file is the
  // owner's alone from its creation; SQLite gives its journals the same mode.
  closeSync(openSync(file, constants.O_CREAT | constants.O_WRONLY | constants.O_NOFOLLOW, 0o600));
  const db = new Database(file);
  db.pragma('journal_mode = WAL');
  // In write-ahead mode NORMAL loses nothing when the process dies, only on a power cut.
  db.pragma('synchronous = NORMAL');
  db.pragma('busy_timeout = 5000');
  db.exec(SCHEMA);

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
      `INSERT INTO deliveries (alert, subscription, state, next_attempt)
       SELECT ?, id, 'pending', ? FROM subscriptions WHERE tenant = ?`,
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
         a.content, a.expires
       FROM deliveries d
       JOIN subscriptions s ON s.id = d.subscription
       JOIN alerts a ON a.id = d.alert
       WHERE d.state = 'pending' AND d.next_attempt <= ?
       ORDER BY d.next_attempt, d.alert, d.subscription LIMIT ?`,
    ),
    next: db.prepare("SELECT min(next_attempt) FROM deliveries WHERE state = 'pending'").pluck(),
    settle: db.prepare(
      `UPDATE deliveries SET state = ?, attempts = attempts + 1
       WHERE alert = ? AND subscription = ? AND state = 'pending'`,
    ),
    retry: db.prepare(
      `UPDATE deliveries SET attempts = attempts + 1, next_attempt = ?
       WHERE alert = ? AND subscription = ? AND state = 'pending'`,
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
      const present = new Set(alerts.map((alert) => `${alert.id} ${alert.start}`));
      for (const row of statements.pendingAlerts.all(tenant) as {
        id: number;
        alertId: number;
        start: string;
      }[]) {
        // Withdrawn before everyone had it: nobody else is to be told of it.
        if (!present.has(`${row.alertId} ${row.start}`)) statements.cancelAlert.run(row.id);
      }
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

  const settle = (delivery: Delivery, state: 'accepted' | 'refused') =>
    statements.settle.run(state, delivery.alert, delivery.subscription);
  const retryAt = (delivery: Delivery, at: number) =>
    statements.retry.run(at, delivery.alert, delivery.subscription);

  const recordSteps = db.transaction((steps: readonly { delivery: Delivery; step: NextStep }[]) => {
    for (const { delivery, step } of steps) {
      if (step.kind === 'accepted') settle(delivery, 'accepted');
      else if (step.kind === 'gone') forget(delivery.subscription, 'refused');
      else if (step.kind === 'refused') settle(delivery, 'refused');
      else retryAt(delivery, step.at);
    }
  });

  // An alert's recorded text never changes: each is read once, and its pushes share the result
  // (so the sender can also keep what it makes of it by the object's identity).
  const contents = new Map<number, Alert>();
  const contentOf = (alert: number, text: string): Alert => {
    let content = contents.get(alert);
    if (!content) {
      if (contents.size >= 1000) contents.clear();
      content = JSON.parse(text) as Alert;
      contents.set(alert, content);
    }
    return content;
  };

  return {
    subscribe(tenant, { endpoint, p256dh, auth }) {
      statements.subscribe.run({ tenant, endpoint, p256dh, auth, created: Date.now() });
    },
    unsubscribe(tenant, endpoint) {
      const id = statements.findSubscription.get(tenant, endpoint) as number | undefined;
      if (id !== undefined) forget(id, 'cancelled');
    },
    subscriptionCount: (tenant) => statements.count.get(tenant) as number,
    alertOutcomes: (tenant) => statements.outcomes.all(tenant) as AlertOutcome[],
    hasLooked: (tenant) => Boolean(statements.looked.get(tenant)),
    recordLook: (tenant, alerts, now, expiresAt) => recordLook(tenant, alerts, now, expiresAt),
    dueDeliveries(now, limit) {
      return (statements.due.all(now, limit) as DeliveryRow[]).map(
        ({ content, expires, ...row }) => ({
          ...row,
          content: contentOf(row.alert, content),
          expiresAt: expires,
        }),
      );
    },
    nextAttemptAt: () => (statements.next.get() as number | null) ?? null,
    accepted: (delivery) => void settle(delivery, 'accepted'),
    refused: (delivery) => void settle(delivery, 'refused'),
    retryAt: (delivery, at) => void retryAt(delivery, at),
    removeSubscription: (subscription) => forget(subscription, 'refused'),
    recordSteps: (steps) => recordSteps(steps),
    close: () => db.close(),
  };
}
