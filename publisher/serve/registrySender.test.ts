// @vitest-environment node
// `push serve --registry` as an operator runs it, in a process of its own (and, on PostgreSQL,
// beside a `push worker` process): the authorities' sites served by the local publisher, one
// site answering 500 and one that never answers, a browser's subscription posted at the
// authority's fixed address, and an alert published into one site's folder.
import { mkdtemp, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startDemoPublisher, type DemoPublisher } from '../../testing/publisher/demoPublisher';
import { send } from '../../testing/publisher/rawRequest';
import { startDocumentServer, type DocumentServer } from '../../testing/push/documentServer';
import { startPostgres, type PostgresServer } from '../../testing/push/postgres';
import {
  startPushServeProcess,
  startPushWorkerProcess,
  type SenderServeProcess,
} from '../../testing/push/senderServeProcess';
import { openRemoteConnections } from '../push/remoteAlerts';
import { loadWatchedSites } from '../push/watchedSites';

const INTERVAL_MS = 10_000;
const SITE = 'saint-aubin-d-orsanne';

let root: string;
let demo: DemoPublisher;
let docs: DocumentServer;
let postgres: PostgresServer;
let registry: string;
/** The sites of the demo's registry, then the failing and the silent one. */
let keys: string[];
/** Counted sites on the document server, answering 304 once read. */
const COUNTED = ['compte-1', 'compte-2', 'compte-3', 'compte-4'];
const readTimes = new Map<string, number[]>();

beforeAll(async () => {
  root = await mkdtemp(join(tmpdir(), 'registry-sender-'));
  [demo, docs, postgres] = await Promise.all([
    startDemoPublisher(),
    startDocumentServer(join(root, 'docs')),
    startPostgres(),
  ]);
  docs.sites.set('en-panne', (_request, response) => response.writeHead(500).end());
  docs.sites.set('muette', () => {});
  for (const key of COUNTED) {
    docs.sites.set(key, (request, response) => {
      readTimes.set(key, [...(readTimes.get(key) ?? []), Date.now()]);
      if (request.headers['if-none-match'] === '"v1"') response.writeHead(304).end();
      else response.writeHead(200, { ETag: '"v1"' }).end('{"items": []}');
    });
  }
  const connections = openRemoteConnections({ allowLoopback: true, extraCa: [demo.ca] });
  const demoSites = await loadWatchedSites(demo.state().registry!, connections);
  connections.close();
  const entry = (slug: string, name: string, site: string, logo: string | null = null) => ({
    slug,
    name,
    type: 'commune',
    site,
    logo,
  });
  const listed = [
    entry('muette', 'Muette', `${docs.origin}/muette/`),
    ...demoSites.map((site) => entry(site.key, site.name, site.siteUrl, site.icon)),
    entry('en-panne', 'En panne', `${docs.origin}/en-panne/`),
    ...COUNTED.map((key) => entry(key, key, `${docs.origin}/${key}/`)),
  ];
  keys = listed.map((site) => site.slug);
  registry = join(root, 'registre.json');
  await writeFile(registry, JSON.stringify(listed));
}, 120_000);

afterAll(async () => {
  await Promise.all([demo?.close(), docs?.close(), postgres?.stop()]);
  await rm(root, { recursive: true, force: true });
});

/** One series of a /metriques answer; 0 when absent. */
async function metric(process: SenderServeProcess, series: string): Promise<number> {
  const line = (await send(process.listen, '/metriques')).body
    .split('\n')
    .find((text) => text.startsWith(`${series} `));
  return line === undefined ? 0 : Number(line.slice(series.length + 1));
}

const total = async (processes: SenderServeProcess[], series: string) =>
  (await Promise.all(processes.map((each) => metric(each, series)))).reduce((a, b) => a + b, 0);

const READS = 'civora_documents_read_total';
const failures = (site: string) => `civora_document_failures_total{site="${site}"}`;

describe.each([
  { store: 'SQLite', workers: 0 },
  { store: 'PostgreSQL', workers: 1 },
])('push serve --registry on $store with $workers worker', ({ store, workers }) => {
  it('pushes a new alert of one site once, counts the failing sites without waiting on them, and shares the reads', async () => {
    const dataDir = join(root, `data-${store}`);
    const database = store === 'PostgreSQL' ? await postgres.database() : undefined;
    const extraCa = [demo.ca, docs.ca, demo.pushService.ca];
    readTimes.clear();
    const serving = await startPushServeProcess({
      registry,
      intervalMs: INTERVAL_MS,
      host: '127.0.0.1',
      port: 0,
      dataDir,
      database,
      contact: 'mailto:expediteur@civora.example',
      allowLoopback: true,
      extraCa,
    });
    const processes = [serving];
    try {
      for (let index = 0; index < workers; index += 1) {
        processes.push(
          await startPushWorkerProcess({
            dataDir,
            database,
            allowLoopback: true,
            extraCa,
            readIntervalMs: INTERVAL_MS,
            listen: { host: '127.0.0.1', port: 0 },
          }),
        );
      }
      const health = await send(serving.listen, '/sante');
      expect([health.status, JSON.parse(health.body)]).toMatchObject([
        200,
        { status: 'ok', database: 'reachable', queueDepth: 0 },
      ]);

      // A browser subscribes at the authority's fixed address on the sender.
      const subscription = demo.pushService.subscription();
      const post = (path: string, body: unknown) =>
        send(serving.listen, path, {
          method: 'POST',
          headers: { 'Content-Type': 'application/json' },
          body: JSON.stringify(body),
        });
      expect((await post(`/${SITE}/abonnement`, subscription.body)).status).toBe(201);
      expect((await post('/inconnue/abonnement', subscription.body)).status).toBe(404);

      // Every site read once, the silent one given up on after its deadline; the failing
      // ones held none of the others.
      await expect
        .poll(() => total(processes, READS), { timeout: 30_000, interval: 250 })
        .toBeGreaterThanOrEqual(keys.length);
      await expect
        .poll(() => total(processes, failures('muette')), { timeout: 30_000, interval: 250 })
        .toBeGreaterThanOrEqual(1);
      expect(await total(processes, failures('en-panne'))).toBeGreaterThanOrEqual(1);
      expect(await total(processes, failures(SITE))).toBe(0);

      const received = demo.pushService.received.length;
      const alert = await demo.publish(SITE, {
        level: 'urgent',
        title: 'Coupure d’eau rue des Lilas',
        text: 'Rétablissement prévu à 18 h.',
      });
      await demo.pushService.until(
        (service) => service.received.length > received,
        3 * INTERVAL_MS,
      );
      // A whole interval more: every document read again, and still one push.
      const readsAfter = await total(processes, READS);
      await expect
        .poll(() => total(processes, READS), { timeout: 3 * INTERVAL_MS, interval: 500 })
        .toBeGreaterThanOrEqual(readsAfter + keys.length - 2);
      const pushes = demo.pushService.received.slice(received);
      expect(pushes).toHaveLength(1);
      expect(pushes[0]).toMatchObject({
        endpoint: subscription.endpoint,
        decryptionError: null,
        status: 201,
        payload: {
          title: expect.stringContaining('Coupure d’eau rue des Lilas'),
          body: 'Rétablissement prévu à 18 h.',
          url: demo.state().sites[SITE],
          tag: `${demo.state().sites[SITE]} ${alert.id} ${alert.start}`,
        },
      });
      expect(
        await total(
          processes,
          'civora_pushes_total{service="' + demo.pushService.origin + '",outcome="accepted"}',
        ),
      ).toBe(1);

      // Each counted document read by one process per interval: never two reads of one
      // document closer than half an interval, whichever process made them.
      for (const key of COUNTED) {
        const times = readTimes.get(key) ?? [];
        expect(times.length).toBeGreaterThanOrEqual(2);
        for (let index = 2; index < times.length; index += 1) {
          expect(times[index]! - times[index - 1]!).toBeGreaterThan(INTERVAL_MS / 2);
        }
      }
      if (workers > 0) {
        // The worker took its share of the reads, and the sender's not all of them. On a loaded
        // machine a process started late may not have won a claim yet: give it a few intervals.
        for (const each of processes) {
          await expect
            .poll(() => metric(each, READS), { timeout: 3 * INTERVAL_MS, interval: 500 })
            .toBeGreaterThan(0);
        }
      }
      expect((await send(serving.listen, '/sante')).status).toBe(200);
    } finally {
      for (const each of processes.reverse()) await each.stop();
    }
  }, 180_000);
});
