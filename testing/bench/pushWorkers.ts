// How the alert sender's fan-out grows with workers: one alert to 100,000 subscribers kept in
// PostgreSQL (a private server with its production durability), made by 1, 2 then 4 `push
// worker` processes, to a push service on loopback in a process of its own. Each rate is timed
// from the moment the alert is recorded to the moment the store has no pending push left. Prints
// the rates and the ratio of 4 workers to 1 beside the goal, and adds them to the bench summary
// when run by scripts/bench.sh.
import { appendFileSync } from 'node:fs';
import { mkdtemp, rm } from 'node:fs/promises';
import { availableParallelism, tmpdir } from 'node:os';
import { join } from 'node:path';
import pg from 'pg';
import { openPushStore } from '../../publisher/push/openStore';
import { loadSenderKeys } from '../../publisher/push/vapidKeys';
import { checkSenderKey, recordContact } from '../../publisher/push/worker';
import { startFakePushProcess } from '../push/fakePushProcess';
import { testSubscription } from '../push/fakePushService';
import { startPostgres } from '../push/postgres';
import { startWorkerProcess } from '../push/workerProcess';

const SUBSCRIBERS = Number(process.env.CIVORA_BENCH_SUBSCRIBERS ?? 100_000);
const WORKERS = [1, 2, 4];
const GOAL_RATIO = 2.5;
const TENANT = 'mairie';
const HOUR = 3600_000;

console.log(
  `=== alert sender on PostgreSQL: one alert to ${SUBSCRIBERS} subscribers by 1, 2 and 4 workers`,
);
const folder = await mkdtemp(join(tmpdir(), 'bench-workers-'));
const postgres = await startPostgres({ durable: true });
const fake = await startFakePushProcess({ bench: true });
try {
  const database = await postgres.database();
  const dataDir = join(folder, 'data');
  const keys = await loadSenderKeys(dataDir);
  const store = await openPushStore({ dataDir, database });
  await checkSenderKey(store, keys);
  await recordContact(store, 'mailto:mairie@mairie.example');
  await store.describeSites([
    { key: TENANT, siteUrl: 'https://mairie.example/', name: 'Mairie', icon: null },
  ]);
  // The push service measured does not decrypt: every subscriber may share one key pair, and
  // they are written in one statement rather than posted one by one.
  const { keys: shared } = testSubscription(`${fake.origin}/push/0`).body;
  const client = new pg.Client({ connectionString: database });
  await client.connect();
  await client.query(
    `INSERT INTO subscriptions (tenant, endpoint, p256dh, auth, created)
     SELECT $1, $2 || g, $3, $4, 0 FROM generate_series(1, $5) AS g`,
    [TENANT, `${fake.origin}/push/`, shared.p256dh, shared.auth, SUBSCRIBERS],
  );
  await client.query('ANALYZE');
  await client.end();
  await store.recordLook(TENANT, [], Date.now(), () => Date.now() + HOUR);

  const rates = new Map<number, number>();
  for (const [index, count] of WORKERS.entries()) {
    const workers = await Promise.all(
      Array.from({ length: count }, (_, n) =>
        startWorkerProcess({
          dataDir,
          database,
          allowLoopback: true,
          extraCa: [fake.ca],
          worker: `bench-${count}-${n}`,
        }),
      ),
    );
    const start = new Date().toISOString();
    const started = performance.now();
    await store.recordLook(
      TENANT,
      [
        {
          id: index + 1,
          title: 'Orage',
          text: 'Restez chez vous.',
          level: 'urgent',
          start,
          end: null,
        },
      ],
      Date.now(),
      () => Date.now() + HOUR,
    );
    // The workers are other processes: the store is the place to see that they are done.
    while ((await store.health()).queueDepth > 0) {
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
    const seconds = (performance.now() - started) / 1000;
    for (const worker of workers) await worker.stop();
    const rate = SUBSCRIBERS / seconds;
    rates.set(count, rate);
    console.log(
      `${count} worker${count > 1 ? 's' : ''}: ${SUBSCRIBERS} pushes in ${seconds.toFixed(1)} s, ` +
        `${Math.round(rate)} pushes/s`,
    );
  }
  await store.close();

  const ratio = rates.get(4)! / rates.get(1)!;
  const cores = availableParallelism();
  // Each worker uses a thread to send and another to encrypt, and the push service and
  // PostgreSQL run here too: with few processors, 4 workers only share what 1 already used.
  const allows = cores >= 8;
  const note = allows
    ? ''
    : ` — this machine has ${cores} processor${cores > 1 ? 's' : ''}: one worker already keeps ` +
      'them busy (a sending thread and an encrypting one, beside the push service and ' +
      'PostgreSQL on the same processors), so more workers cannot add processor time; the goal ' +
      'needs about 2 processors per worker plus those of the push service and the database';
  console.log(`4 workers / 1 worker: ${ratio.toFixed(2)}× (goal: at least ${GOAL_RATIO}×)${note}`);
  if (process.env.CIVORA_BENCH_SUMMARY) {
    appendFileSync(
      process.env.CIVORA_BENCH_SUMMARY,
      `alert sender on PostgreSQL, ${SUBSCRIBERS} subscribers, 1 / 2 / 4 workers\t` +
        `${WORKERS.map((count) => Math.round(rates.get(count)!)).join(' / ')} pushes/s, ` +
        `4 workers ${ratio.toFixed(2)}× one${allows ? '' : ` (${cores} processors: not enough)`}\t` +
        `4 workers >= ${GOAL_RATIO}× one worker, where the machine allows\n`,
    );
  }
} finally {
  await fake.stop();
  await postgres.stop();
  await rm(folder, { recursive: true, force: true });
}
