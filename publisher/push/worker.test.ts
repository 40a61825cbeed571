// @vitest-environment node
// Push workers in processes of their own sharing one PostgreSQL store, as `push worker` runs
// them on several machines: each push is made by one of them, and one killed mid-way loses
// nothing. Counted where the pushes arrive, at a push service that decrypts every one.
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import pg from 'pg';
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import type { Alert } from '@civora/documents';
import type { ChildFixture } from '../../testing/push/childProcess';
import { startFakePushService, type FakePushService } from '../../testing/push/fakePushService';
import { startPostgres, type PostgresServer } from '../../testing/push/postgres';
import { startWorkerProcess } from '../../testing/push/workerProcess';
import { openPushStore } from './openStore';
import type { PushStore } from './pushStore';
import { loadSenderKeys } from './vapidKeys';
import { checkSenderKey, recordContact, type WorkerProcessOptions } from './worker';

const SUBSCRIBERS = 20_000;
const TENANT = 'mairie';
const HOUR = 3600_000;

function alert(id: number): Alert {
  const start = new Date().toISOString();
  return { id, title: `Orage ${id}`, text: 'Restez chez vous.', level: 'urgent', start, end: null };
}

describe('push workers sharing a PostgreSQL store', () => {
  let postgres: PostgresServer;
  let fake: FakePushService;
  let folder: string;
  let database: string;
  let store: PushStore;
  let endpoints: string[];
  let workerOptions: Omit<WorkerProcessOptions, 'worker'>;
  const running: ChildFixture[] = [];

  beforeAll(async () => {
    [postgres, fake, folder] = await Promise.all([
      startPostgres(),
      startFakePushService(),
      mkdtemp(join(tmpdir(), 'push-workers-')),
    ]);
    database = await postgres.database();
    const dataDir = join(folder, 'data');
    // What `push serve` does before the workers join: the key, the contact, the authority.
    const keys = await loadSenderKeys(dataDir);
    store = await openPushStore({ dataDir, database });
    await checkSenderKey(store, keys);
    await recordContact(store, 'mailto:mairie@mairie.example');
    await store.describeSites([
      { key: TENANT, siteUrl: 'https://mairie.example/', name: 'Mairie', icon: null },
    ]);
    const subscriptions = fake.subscriptions(SUBSCRIBERS);
    endpoints = subscriptions.map((subscription) => subscription.endpoint);
    for (let first = 0; first < SUBSCRIBERS; first += 500) {
      await Promise.all(
        subscriptions
          .slice(first, first + 500)
          .map(({ body }) => store.subscribe(TENANT, { endpoint: body.endpoint, ...body.keys })),
      );
    }
    await store.recordLook(TENANT, [], Date.now(), () => Date.now() + HOUR);
    workerOptions = { dataDir, database, allowLoopback: true, extraCa: [fake.ca] };
  }, 120_000);
  afterAll(async () => {
    for (const child of running) await child.kill();
    await store?.close();
    await fake?.close();
    await postgres?.stop();
    await rm(folder, { recursive: true, force: true });
  });

  const startWorkers = (names: string[], leaseMs?: number) =>
    Promise.all(
      names.map(async (worker) => {
        const child = await startWorkerProcess({ ...workerOptions, worker, leaseMs });
        running.push(child);
        return child;
      }),
    );
  let published = 0;
  /** Publishes a new alert to every subscriber; gives its tag, which each push carries. */
  const publish = async () => {
    const content = alert(++published);
    await store.recordLook(TENANT, [content], Date.now(), () => Date.now() + HOUR);
    return `https://mairie.example/ ${content.id} ${content.start}`;
  };
  /** How many pushes of the alert with that tag each endpoint received. */
  const receivedBy = (tag: string) => {
    const counts = new Map<string, number>();
    for (const push of fake.received) {
      if ((push.payload as { tag?: string } | null)?.tag !== tag) continue;
      counts.set(push.endpoint, (counts.get(push.endpoint) ?? 0) + 1);
    }
    return counts;
  };
  const allRecorded = () =>
    vi.waitFor(async () => expect((await store.health()).queueDepth).toBe(0), {
      timeout: 120_000,
      interval: 200,
    });
  /** Who made the alert's accepted pushes, as the store records it. */
  const acceptedBy = async (alertId: number) => {
    const client = new pg.Client({ connectionString: database });
    await client.connect();
    try {
      const { rows } = await client.query<{ leased_by: string; count: string }>(
        `SELECT d.leased_by, count(*) FROM deliveries d JOIN alerts a ON a.id = d.alert
         WHERE a.alert_id = $1 AND d.state = 'accepted' GROUP BY d.leased_by`,
        [alertId],
      );
      return Object.fromEntries(rows.map((row) => [row.leased_by, Number(row.count)]));
    } finally {
      await client.end();
    }
  };

  /** Each endpoint's recorded attempts at the alert's push, and who holds or made it last. */
  const attemptsOf = async (alertId: number) => {
    const client = new pg.Client({ connectionString: database });
    await client.connect();
    try {
      const { rows } = await client.query<{
        endpoint: string;
        attempts: number;
        leased_by: string;
      }>(
        `SELECT s.endpoint, d.attempts, d.leased_by FROM deliveries d
         JOIN subscriptions s ON s.id = d.subscription JOIN alerts a ON a.id = d.alert
         WHERE a.alert_id = $1`,
        [alertId],
      );
      return new Map(
        rows.map(({ endpoint, attempts, leased_by }) => [endpoint, { attempts, by: leased_by }]),
      );
    } finally {
      await client.end();
    }
  };

  it.each([2, 4])(
    'share %i ways the pushes of one alert to 20,000 subscribers, each made once unless its answer was lost',
    async (count) => {
      fake.received.length = 0;
      const names = Array.from({ length: count }, (_, index) => `w${count}-${index}`);
      const workers = await startWorkers(names);
      let tag: string;
      try {
        tag = await publish();
        await fake.until(() => fake.received.length >= SUBSCRIBERS, 240_000);
        await allRecorded();
      } finally {
        for (const worker of workers) await worker.stop();
      }

      const counts = receivedBy(tag);
      expect(counts.size).toBe(SUBSCRIBERS);
      // A push goes twice only when its first answer was lost (the request out, no answer in
      // time): the store then records the attempt it retried. Never from two workers at once.
      const recorded = await attemptsOf(published);
      expect(
        endpoints
          .filter((endpoint) => counts.get(endpoint) !== 1)
          .map((endpoint) => ({
            endpoint,
            received: counts.get(endpoint),
            ...recorded.get(endpoint),
          }))
          .filter(({ received, attempts: made = 0 }) => !received || received > made),
      ).toEqual([]);
      expect(fake.received.filter((push) => push.decryptionError !== null)).toEqual([]);
      expect(fake.received[0]!.payload).toMatchObject({
        title: `Urgent : Orage ${published}`,
        url: 'https://mairie.example/',
      });
      expect((await store.alertOutcomes(TENANT))[0]).toMatchObject({
        accepted: SUBSCRIBERS,
        refused: 0,
        pending: 0,
      });
      // Every worker took part.
      const shares = await acceptedBy(published);
      expect(Object.keys(shares).sort()).toEqual(names);
    },
    // Deadlines for a broken run only: a loaded machine takes minutes to make 20,000 pushes.
    400_000,
  );

  it('lose nothing when one is killed mid-way: another takes its pushes once its lease is over', async () => {
    fake.received.length = 0;
    const leaseMs = 4000;
    // Answers a quarter of the pushes, then holds every request unanswered: the workers are
    // in the middle of the fan-out, each with pushes in flight and others claimed.
    fake.holdAfter(SUBSCRIBERS / 4);
    const [doomed, survivor] = await startWorkers(['doomed', 'survivor'], leaseMs);
    const tag = await publish();
    await fake.until(() => fake.held() >= 8, 60_000);
    await doomed!.kill();
    const client = new pg.Client({ connectionString: database });
    await client.connect();
    const held = await client
      .query<{ endpoint: string }>(
        `SELECT s.endpoint FROM deliveries d JOIN subscriptions s ON s.id = d.subscription
         JOIN alerts a ON a.id = d.alert
         WHERE a.alert_id = $1 AND d.state = 'pending' AND d.leased_by = 'doomed'`,
        [published],
      )
      .finally(() => client.end());
    const heldByDoomed = new Set(held.rows.map((row) => row.endpoint));
    expect(heldByDoomed.size).toBeGreaterThan(0);
    fake.release();

    await allRecorded();
    await survivor!.stop();
    const counts = receivedBy(tag);
    // Nobody missed it; only pushes the killed worker held (some answered before it died,
    // unrecorded) went twice, and the tag makes the device show those once.
    expect(endpoints.filter((endpoint) => !counts.has(endpoint))).toEqual([]);
    const twice = [...counts].filter(([, times]) => times > 1).map(([endpoint]) => endpoint);
    expect(twice.filter((endpoint) => !heldByDoomed.has(endpoint))).toEqual([]);
    expect((await store.alertOutcomes(TENANT))[0]).toMatchObject({
      accepted: SUBSCRIBERS,
      pending: 0,
    });
    const shares = await acceptedBy(published);
    expect(shares.survivor).toBeGreaterThanOrEqual(heldByDoomed.size);
    expect(shares.doomed ?? 0).toBeLessThan(SUBSCRIBERS);
  }, 120_000);
});
