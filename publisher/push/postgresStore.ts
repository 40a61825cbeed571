// The push store in PostgreSQL, shared by every process of a sender that runs on several
// machines. The pushes are their own queue: a worker takes due ones with FOR UPDATE SKIP LOCKED,
// so that workers claiming at the same instant each get others, and leases them by moving their
// next attempt to the lease's end; a worker that dies holding some leaves them to whichever
// worker finds them due once the lease is over. New pushes are announced with NOTIFY, so idle
// workers start at once.
import pg from 'pg';
import {
  alertContents,
  deliveryOf,
  FORGET_AFTER_FAILED_ALERTS,
  groupSteps,
  turnOf,
  withdrawnAlerts,
  type AlertOutcome,
  type Delivery,
  type DeliveryRow,
  type PushStore,
  type SiteDescription,
  type StoreHealth,
  type WatchedDocument,
} from './pushStore';
import { POSTGRES_MIGRATIONS, VERSION_TABLE } from './storeSchema';

const CHANNEL = 'civora_pushes';
/** Any number of the sender's processes migrate at start: one does, the others wait for it. */
const MIGRATION_LOCK = 0x63697672;
/** A deadlock between two workers' transactions is resolved by PostgreSQL failing one. */
const DEADLOCK = '40P01';
const SERIALIZATION = '40001';

// Times are bigint columns, which pg gives as strings; counts too. They stay far below 2^53.
const INT8 = 20;
const types: pg.CustomTypesConfig = {
  getTypeParser: ((oid: number, format?: 'text') =>
    oid === INT8
      ? (value: string) => Number(value)
      : (pg.types.getTypeParser(oid, format) as unknown)) as typeof pg.types.getTypeParser,
};

type Queryable = Pick<pg.PoolClient, 'query'>;

async function rows<T>(db: Queryable, text: string, values: unknown[] = []): Promise<T[]> {
  return (await db.query(text, values)).rows as T[];
}

const keysOf = (deliveries: readonly Pick<Delivery, 'alert' | 'subscription'>[]) => [
  deliveries.map((d) => d.alert),
  deliveries.map((d) => d.subscription),
];

/** Opens the store at a postgresql:// address, creating or migrating its tables. */
export async function openPostgresStore(address: string): Promise<PushStore> {
  const pool = new pg.Pool({ connectionString: address, max: 8, types });
  // An idle connection the server drops is replaced on next use; it must not end the process.
  pool.on('error', () => {});

  const transaction = async <T>(work: (client: pg.PoolClient) => Promise<T>): Promise<T> => {
    const client = await pool.connect();
    try {
      for (let attempt = 1; ; attempt += 1) {
        try {
          await client.query('BEGIN');
          const result = await work(client);
          await client.query('COMMIT');
          return result;
        } catch (error) {
          await client.query('ROLLBACK').catch(() => {});
          const code = (error as { code?: string }).code;
          if (attempt >= 5 || (code !== DEADLOCK && code !== SERIALIZATION)) throw error;
        }
      }
    } finally {
      client.release();
    }
  };

  try {
    await transaction(async (client) => {
      await client.query('SELECT pg_advisory_xact_lock($1)', [MIGRATION_LOCK]);
      await client.query(VERSION_TABLE);
      const [row] = await rows<{ version: number | null }>(
        client,
        'SELECT max(version) AS version FROM schema_version',
      );
      const current = row?.version ?? 0;
      for (const migration of POSTGRES_MIGRATIONS.slice(current)) await client.query(migration);
      if (current < POSTGRES_MIGRATIONS.length) {
        await client.query('DELETE FROM schema_version');
        await client.query('INSERT INTO schema_version (version) VALUES ($1)', [
          POSTGRES_MIGRATIONS.length,
        ]);
      }
    });
  } catch (error) {
    await pool.end();
    throw error;
  }

  const forget = async (client: Queryable, ids: number[], state: 'refused' | 'cancelled') => {
    await client.query('DELETE FROM subscriptions WHERE id = ANY($1::int[])', [ids]);
    await client.query(
      "UPDATE deliveries SET state = $1 WHERE subscription = ANY($2::int[]) AND state = 'pending'",
      [state, ids],
    );
  };
  const settle = async (client: Queryable, state: string, deliveries: Delivery[]) => {
    if (!deliveries.length) return;
    await client.query(
      `UPDATE deliveries d SET state = $1, attempts = d.attempts + 1
       FROM unnest($2::int[], $3::int[]) AS k(alert, subscription)
       WHERE d.alert = k.alert AND d.subscription = k.subscription AND d.state = 'pending'`,
      [state, ...keysOf(deliveries)],
    );
  };
  const countOf = async (text: string, values: unknown[] = []) =>
    (await rows<{ count: number }>(pool, text, values))[0]!.count;

  const describe = async (client: Queryable, sites: readonly SiteDescription[]) => {
    if (!sites.length) return;
    await client.query(
      `INSERT INTO sites (key, site_url, name, icon)
       SELECT * FROM unnest($1::text[], $2::text[], $3::text[], $4::text[])
       ON CONFLICT (key) DO UPDATE SET site_url = excluded.site_url, name = excluded.name,
         icon = excluded.icon`,
      [
        sites.map((site) => site.key),
        sites.map((site) => site.siteUrl),
        sites.map((site) => site.name),
        sites.map((site) => site.icon),
      ],
    );
  };
  const settingOf = async (name: string) =>
    (await rows<{ value: string }>(pool, 'SELECT value FROM settings WHERE name = $1', [name]))[0]
      ?.value ?? null;

  const contentOf = alertContents();

  // One connection of its own listens for new pushes while anyone is interested.
  const listeners = new Set<() => void>();
  let listening: pg.Client | null = null;
  let closed = false;
  const listen = () => {
    if (listening || closed || listeners.size === 0) return;
    const client = new pg.Client({ connectionString: address, types });
    listening = client;
    const lost = () => {
      if (listening !== client) return;
      listening = null;
      void client.end().catch(() => {});
      // Pushes recorded meanwhile are found by the workers' own polling; listening resumes.
      setTimeout(listen, 1000).unref();
    };
    client.on('error', lost);
    client.on('end', lost);
    client.on('notification', () => {
      for (const listener of listeners) listener();
    });
    client
      .connect()
      .then(() => client.query(`LISTEN ${CHANNEL}`))
      .catch(lost);
  };

  return {
    async subscribe(tenant, { endpoint, p256dh, auth }) {
      await pool.query(
        `INSERT INTO subscriptions (tenant, endpoint, p256dh, auth, created)
         VALUES ($1, $2, $3, $4, $5)
         ON CONFLICT (tenant, endpoint) DO UPDATE SET p256dh = excluded.p256dh, auth = excluded.auth`,
        [tenant, endpoint, p256dh, auth, Date.now()],
      );
    },
    async unsubscribe(tenant, endpoint) {
      await transaction(async (client) => {
        const found = await rows<{ id: number }>(
          client,
          'SELECT id FROM subscriptions WHERE tenant = $1 AND endpoint = $2 FOR UPDATE',
          [tenant, endpoint],
        );
        if (found.length) await forget(client, [found[0]!.id], 'cancelled');
      });
    },
    subscriptionCount: (tenant) =>
      countOf('SELECT count(*) AS count FROM subscriptions WHERE tenant = $1', [tenant]),
    subscriptionTotal: () => countOf('SELECT count(*) AS count FROM subscriptions'),
    alertOutcomes: (tenant) =>
      rows<AlertOutcome>(
        pool,
        `SELECT a.alert_id AS id, a.start AS start,
           count(*) FILTER (WHERE d.state = 'accepted')::int AS accepted,
           count(*) FILTER (WHERE d.state = 'refused')::int AS refused,
           count(*) FILTER (WHERE d.state = 'pending')::int AS pending
         FROM alerts a LEFT JOIN deliveries d ON d.alert = a.id
         WHERE a.tenant = $1 GROUP BY a.id ORDER BY a.id DESC`,
        [tenant],
      ),
    async hasLooked(tenant) {
      return (await rows(pool, 'SELECT 1 FROM looked WHERE tenant = $1', [tenant])).length > 0;
    },
    recordLook(tenant, alerts, now, expiresAt) {
      return transaction(async (client) => {
        // Two processes looking at once: the second waits on the first's row, then is no first.
        const first =
          (
            await client.query(
              'INSERT INTO looked (tenant, since) VALUES ($1, $2) ON CONFLICT DO NOTHING',
              [tenant, now],
            )
          ).rowCount === 1;
        const pending = await rows<{ id: number; alertId: number; start: string }>(
          client,
          `SELECT DISTINCT a.id, a.alert_id AS "alertId", a.start FROM alerts a
           JOIN deliveries d ON d.alert = a.id AND d.state = 'pending' WHERE a.tenant = $1`,
          [tenant],
        );
        const withdrawn = withdrawnAlerts(pending, alerts);
        if (withdrawn.length) {
          await client.query(
            "UPDATE deliveries SET state = 'cancelled' WHERE alert = ANY($1::int[]) AND state = 'pending'",
            [withdrawn],
          );
        }
        let pushed = 0;
        for (const alert of alerts) {
          const inserted = await rows<{ id: number }>(
            client,
            `INSERT INTO alerts (tenant, alert_id, start, content, recorded, expires)
             VALUES ($1, $2, $3, $4, $5, $6) ON CONFLICT DO NOTHING RETURNING id`,
            [tenant, alert.id, alert.start, JSON.stringify(alert), now, expiresAt(alert)],
          );
          if (!inserted.length || first) continue;
          await client.query(
            `INSERT INTO deliveries (alert, subscription, state, next_attempt, turn)
             SELECT $1, id, 'pending', $2, ${turnOf("substring(endpoint from '^[^/]*//[^/]*')")}
             FROM subscriptions WHERE tenant = $3`,
            [inserted[0]!.id, now, tenant],
          );
          pushed += 1;
        }
        // Delivered to the listeners when the transaction commits, never before.
        if (pushed) await client.query(`NOTIFY ${CHANNEL}`);
        return pushed;
      });
    },
    describeSites: (sites) => describe(pool, sites),
    syncWatchedSites(sites) {
      return transaction(async (client) => {
        const keys = sites.map((site) => site.key);
        await client.query('DELETE FROM watched_documents WHERE NOT (key = ANY($1::text[]))', [
          keys,
        ]);
        await describe(client, sites);
        await client.query(
          `INSERT INTO watched_documents (key, next_read)
           SELECT key, 0 FROM unnest($1::text[]) AS k(key) ON CONFLICT DO NOTHING`,
          [keys],
        );
      });
    },
    claimDueReads: (worker, now, leaseMs, limit) =>
      rows<WatchedDocument>(
        pool,
        `WITH picked AS (
           SELECT key FROM watched_documents WHERE next_read <= $1
           ORDER BY next_read, key LIMIT $2 FOR UPDATE SKIP LOCKED
         ), claimed AS (
           UPDATE watched_documents w SET next_read = $3, leased_by = $4
           FROM picked WHERE w.key = picked.key
           RETURNING w.key, w.etag, w.last_modified, w.failures
         )
         SELECT c.key, t.site_url AS "siteUrl", c.etag, c.last_modified AS "lastModified",
           c.failures
         FROM claimed c JOIN sites t ON t.key = c.key ORDER BY c.key`,
        [now, limit, now + leaseMs, worker],
      ),
    async recordRead(key, { etag, lastModified, failed, nextReadAt }) {
      if (failed) {
        await pool.query(
          `UPDATE watched_documents SET failures = failures + 1, next_read = $2, leased_by = NULL
           WHERE key = $1`,
          [key, nextReadAt],
        );
      } else {
        await pool.query(
          `UPDATE watched_documents SET etag = $2, last_modified = $3, failures = 0,
             next_read = $4, leased_by = NULL WHERE key = $1`,
          [key, etag, lastModified, nextReadAt],
        );
      }
    },
    async claimDeliveries(worker, now, leaseMs, limit) {
      const claimed = await rows<DeliveryRow>(
        pool,
        `WITH picked AS (
           SELECT alert, subscription FROM deliveries
           WHERE state = 'pending' AND next_attempt <= $1
           ORDER BY next_attempt, turn, alert, subscription LIMIT $2 FOR UPDATE SKIP LOCKED
         ), claimed AS (
           UPDATE deliveries d SET next_attempt = $3, leased_by = $4
           FROM picked p WHERE d.alert = p.alert AND d.subscription = p.subscription
           RETURNING d.alert, d.subscription, d.attempts, d.turn
         )
         SELECT c.alert, c.subscription, c.attempts, a.tenant, s.endpoint, s.p256dh, s.auth,
           a.content, a.expires, t.site_url AS "siteUrl", t.icon
         FROM claimed c
         JOIN subscriptions s ON s.id = c.subscription
         JOIN alerts a ON a.id = c.alert
         LEFT JOIN sites t ON t.key = a.tenant
         ORDER BY c.turn, c.alert, c.subscription`,
        [now, limit, now + leaseMs, worker],
      );
      return claimed.map((row) => deliveryOf(row, contentOf, now + leaseMs));
    },
    async renewLeases(worker, deliveries, until) {
      if (!deliveries.length) return;
      await pool.query(
        `UPDATE deliveries d SET next_attempt = $1
         FROM unnest($2::int[], $3::int[]) AS k(alert, subscription)
         WHERE d.alert = k.alert AND d.subscription = k.subscription AND d.state = 'pending'
           AND d.leased_by = $4`,
        [until, ...keysOf(deliveries), worker],
      );
    },
    async releaseLeases(worker, deliveries, now) {
      if (!deliveries.length) return;
      await pool.query(
        `UPDATE deliveries d SET next_attempt = $1, leased_by = NULL
         FROM unnest($2::int[], $3::int[]) AS k(alert, subscription)
         WHERE d.alert = k.alert AND d.subscription = k.subscription AND d.state = 'pending'
           AND d.leased_by = $4`,
        [now, ...keysOf(deliveries), worker],
      );
    },
    async nextAttemptAt() {
      const [row] = await rows<{ next: number | null }>(
        pool,
        "SELECT min(next_attempt) AS next FROM deliveries WHERE state = 'pending'",
      );
      return row?.next ?? null;
    },
    async recordSteps(steps) {
      if (!steps.length) return;
      const { accepted, refused, retry, gone } = groupSteps(steps);
      await transaction(async (client) => {
        await settle(client, 'accepted', accepted);
        await settle(client, 'refused', refused);
        if (retry.length) {
          await client.query(
            `UPDATE deliveries d SET attempts = d.attempts + 1, next_attempt = k.at,
               leased_by = NULL
             FROM unnest($1::int[], $2::int[], $3::bigint[]) AS k(alert, subscription, at)
             WHERE d.alert = k.alert AND d.subscription = k.subscription AND d.state = 'pending'`,
            [...keysOf(retry.map((r) => r.delivery)), retry.map((r) => r.at)],
          );
        }
        // One reached by another alert of the same turn has not stopped working.
        const reached = new Set(accepted.map((d) => d.subscription));
        if (reached.size) {
          await client.query(
            'UPDATE subscriptions SET failed_alerts = 0 WHERE id = ANY($1::int[]) AND failed_alerts > 0',
            [[...reached]],
          );
        }
        const missed = refused.map((d) => d.subscription).filter((id) => !reached.has(id));
        if (missed.length) {
          const counted = await rows<{ id: number; forgotten: boolean }>(
            client,
            `UPDATE subscriptions s SET failed_alerts = s.failed_alerts + k.alerts
             FROM (SELECT id, count(*)::int AS alerts FROM unnest($1::int[]) AS m(id)
                   GROUP BY id) k
             WHERE s.id = k.id
             RETURNING s.id, s.failed_alerts >= $2 AS forgotten`,
            [missed, FORGET_AFTER_FAILED_ALERTS],
          );
          const forgotten = counted.filter((row) => row.forgotten).map((row) => row.id);
          if (forgotten.length) await forget(client, forgotten, 'refused');
        }
        if (gone.length) await forget(client, gone, 'refused');
      });
    },
    async health() {
      const [row] = await rows<StoreHealth>(
        pool,
        `SELECT count(*) AS "queueDepth", min(a.recorded) AS "oldestPendingAt"
         FROM deliveries d JOIN alerts a ON a.id = d.alert WHERE d.state = 'pending'`,
      );
      return row!;
    },
    async claimSetting(name, value) {
      await pool.query(
        'INSERT INTO settings (name, value) VALUES ($1, $2) ON CONFLICT DO NOTHING',
        [name, value],
      );
      return (await settingOf(name))!;
    },
    setting: settingOf,
    async setSetting(name, value) {
      await pool.query(
        `INSERT INTO settings (name, value) VALUES ($1, $2)
         ON CONFLICT (name) DO UPDATE SET value = excluded.value`,
        [name, value],
      );
    },
    onNewPushes(listener) {
      listeners.add(listener);
      listen();
      return () => {
        listeners.delete(listener);
      };
    },
    async close() {
      closed = true;
      listeners.clear();
      const client = listening;
      listening = null;
      await client?.end().catch(() => {});
      await pool.end();
    },
  };
}
