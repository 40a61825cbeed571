// What watching authorities from afar costs: 36,000 alerts documents (every commune and
// intercommunalité of France), each answered 304 Not Modified by a server on loopback in a process
// of its own, all read by two read loops sharing one PostgreSQL database (a private server with its
// production durability), each loop with its own connections, as two sender processes would share
// it. Prints the wall time of the round and the loops' processor time (the database's apart) per authority,
// beside the goal (every document read within the 60 s interval), and adds them to the bench
// summary when run by scripts/bench.sh.
import { appendFileSync } from 'node:fs';
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { manualClock } from '../push/manualClock';
import { startDocumentServerProcess } from '../push/documentServerProcess';
import { startPostgres } from '../push/postgres';
import { senderMetrics } from '../../publisher/push/metrics';
import { openPushStore } from '../../publisher/push/openStore';
import type { PushStore } from '../../publisher/push/pushStore';
import { openRemoteConnections, readRemoteAlerts } from '../../publisher/push/remoteAlerts';
import { startRemoteWatcher } from '../../publisher/push/remoteWatcher';

const AUTHORITIES = 36_000;
const LOOPS = 2;
const INTERVAL_MS = 60_000;

console.log(
  `=== alert sender: ${AUTHORITIES} authorities read from afar by ${LOOPS} loops on PostgreSQL, 304s`,
);
const folder = await mkdtemp(join(tmpdir(), 'bench-reads-'));
const postgres = await startPostgres({ durable: true });
const server = await startDocumentServerProcess();
const connections = openRemoteConnections({ allowLoopback: true, extraCa: [server.ca] });
const stores: PushStore[] = [];
try {
  const database = await postgres.database();
  /** Each loop has its own connections to the database, as a process of its own would. */
  const openStore = async () => {
    const store = await openPushStore({ dataDir: folder, database });
    stores.push(store);
    return store;
  };
  const store = await openStore();
  const clock = manualClock(Date.now());
  const metrics = senderMetrics({
    health: async () => ({ queueDepth: 0, oldestPendingAt: null }),
    subscriptionTotal: async () => 0,
  });
  await store.syncWatchedSites(
    Array.from({ length: AUTHORITIES }, (_, index) => ({
      key: `collectivite-${index}`,
      siteUrl: `${server.origin}/c${index}/`,
      name: `Collectivité ${index}`,
      icon: null,
    })),
  );
  const loops = await Promise.all(
    Array.from({ length: LOOPS }, async (_, index) =>
      startRemoteWatcher({
        store: index === 0 ? store : await openStore(),
        worker: `boucle-${index}`,
        read: (siteUrl, validators) => readRemoteAlerts(siteUrl, validators, { connections }),
        intervalMs: INTERVAL_MS,
        clock,
        counters: metrics,
      }),
    ),
  );
  const allIdle = () => Promise.all(loops.map((loop) => loop.idle()));
  // The first round reads each document whole and keeps its ETag.
  await allIdle();
  const whole = metrics.documentsRead.value();
  // One interval later every document is due again: read all at once, the worst case of a round.
  const started = performance.now();
  const cpuBefore = process.cpuUsage();
  await clock.advance(INTERVAL_MS);
  await allIdle();
  const seconds = (performance.now() - started) / 1000;
  const cpu = process.cpuUsage(cpuBefore);
  await Promise.all(loops.map((loop) => loop.stop()));
  const notModified = metrics.documentsNotModified.value();
  const failures = metrics.documentsRead.value() - whole - notModified;
  const cpuPerAuthority = (cpu.user + cpu.system) / 1000 / AUTHORITIES;
  const wallPerAuthority = (seconds * 1000) / AUTHORITIES;
  console.log(
    `${notModified} documents answered 304 (${failures} other answers) in ${seconds.toFixed(1)} s: ` +
      `${wallPerAuthority.toFixed(3)} ms of wall time and ${cpuPerAuthority.toFixed(3)} ms of ` +
      `the loops' processor time (the database's apart) per authority and interval ` +
      `(goal: all ${AUTHORITIES} within the ${INTERVAL_MS / 1000} s interval, ` +
      `${((INTERVAL_MS / AUTHORITIES) * LOOPS).toFixed(2)} ms of a loop per authority at most)`,
  );
  if (process.env.CIVORA_BENCH_SUMMARY) {
    appendFileSync(
      process.env.CIVORA_BENCH_SUMMARY,
      `remote reads on PostgreSQL, ${AUTHORITIES} authorities answered 304, ${LOOPS} loops\t` +
        `${seconds.toFixed(1)} s for the round, ${wallPerAuthority.toFixed(3)} ms per authority ` +
        `per interval (${cpuPerAuthority.toFixed(3)} ms of processor)\t` +
        `${AUTHORITIES} authorities read every ${INTERVAL_MS / 1000} s by two workers\n`,
    );
  }
} finally {
  connections.close();
  for (const store of stores) await store.close();
  await server.stop();
  await postgres.stop();
  await rm(folder, { recursive: true, force: true });
}
