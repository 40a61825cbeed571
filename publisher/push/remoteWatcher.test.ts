// @vitest-environment node
import { cp, mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { startDocumentServer, type DocumentServer } from '../../testing/push/documentServer';
import { manualClock, type ManualClock } from '../../testing/push/manualClock';
import { startPostgres, type PostgresServer } from '../../testing/push/postgres';
import {
  openEmptyStore,
  recordingReadStore,
  STORE_KINDS,
} from '../../testing/push/recordingReadStore';
import { startFakePushService } from '../../testing/push/fakePushService';
import { alertItem } from '../../testing/push/testSite';
import { serve, type Served } from '../serve/server';
import { senderMetrics } from './metrics';
import type { PushStore } from './pushStore';
import { openRemoteConnections, readRemoteAlerts, type RemoteConnections } from './remoteAlerts';
import { startRemoteWatcher } from './remoteWatcher';
import { readSubscription } from './subscriptionBody';
import { loadSenderKeys } from './vapidKeys';
import { loadWatchedSites, RegistryUnreadable } from './watchedSites';
import { startPushWorker } from './worker';

const DEMO = join(import.meta.dirname, '..', 'demo');
const MINUTE = 60_000;

let root: string;
let served: Served;
let docs: DocumentServer;
let ca: string;
let postgres: PostgresServer;

beforeAll(async () => {
  root = await mkdtemp(join(tmpdir(), 'remote-watcher-'));
  postgres = await startPostgres();
  await cp(DEMO, join(root, 'sites'), { recursive: true });
  served = await serve({ folder: join(root, 'sites'), dataDir: join(root, 'data') });
  ca = await readFile(served.state.ca, 'utf8');
  // The same data folder: the same local authority signs both servers' certificates.
  docs = await startDocumentServer(join(root, 'data'));
}, 60_000);

afterAll(async () => {
  await docs?.close();
  await served?.stop();
  await postgres?.stop();
  await rm(root, { recursive: true, force: true });
});

const connect = () => openRemoteConnections({ allowLoopback: true, extraCa: [ca] });
const noMetrics = {
  health: async () => ({ queueDepth: 0, oldestPendingAt: null }),
  subscriptionTotal: async () => 0,
};

/**
 * Moves the schedule's clock on a second at a time, letting the reads each second starts end
 * before the next: a read's own deadline runs on a clock of its own, which only the test moves.
 */
async function runFor(
  clock: ManualClock,
  watchers: { idle(): Promise<void> }[],
  ms: number,
): Promise<void> {
  for (let elapsed = 0; elapsed < ms; elapsed += 1000) {
    await clock.advance(1000);
    await Promise.all(watchers.map((watcher) => watcher.idle()));
  }
}

async function servedRegistry(connections: RemoteConnections) {
  return loadWatchedSites(served.state.registry!, connections);
}

describe('the authorities of a registry', () => {
  it('are read from the registry host, each with its slug, served address, name and logo', async () => {
    const connections = connect();
    try {
      const sites = await servedRegistry(connections);
      const { sites: addresses, origins } = served.state;
      expect(sites).toEqual([
        {
          key: 'cc-val-d-orsanne',
          siteUrl: addresses['cc-val-d-orsanne'],
          name: "Communauté de communes du Val d'Orsanne",
          icon: `${origins['cc-val-d-orsanne']}/logo.svg`,
        },
        {
          key: 'saint-aubin-d-orsanne',
          siteUrl: addresses['saint-aubin-d-orsanne'],
          name: "Saint-Aubin-d'Orsanne",
          icon: `${origins['saint-aubin-d-orsanne']}/logo.svg`,
        },
        {
          key: 'montclar-sur-orsanne',
          siteUrl: addresses['montclar-sur-orsanne'],
          name: 'Montclar-sur-Orsanne',
          icon: `${origins['montclar-sur-orsanne']}/mairie/logo.svg`,
        },
      ]);
      // A file holding the same document gives the same list.
      const file = join(root, 'registre.json');
      await writeFile(file, JSON.stringify(sites.map(registryEntry)));
      expect(await loadWatchedSites(file, connections)).toEqual(sites);
    } finally {
      connections.close();
    }
  });

  it('are refused whole when the registry cannot be used, with the reason', async () => {
    const connections = connect();
    const notAList = join(root, 'objet.json');
    await writeFile(notAList, '{"items": []}');
    docs.sites.set('registre-absent', (_request, response) => response.writeHead(404).end());
    try {
      for (const [source, message] of [
        [notAList, `${notAList} : le registre n’est pas une liste.`],
        [join(root, 'absent.json'), `${join(root, 'absent.json')} : ENOENT`],
        [
          `${docs.origin}/registre-absent/app/registry.json`,
          `${docs.origin}/registre-absent/app/registry.json : statut 404 au lieu de 200.`,
        ],
        [
          'http://registre.example/app/registry.json',
          'http://registre.example/app/registry.json : adresse en http:// (http://registre.example) : seules les adresses https:// sont lues.',
        ],
      ]) {
        const refused = loadWatchedSites(source!, connections);
        await expect(refused).rejects.toBeInstanceOf(RegistryUnreadable);
        await expect(refused).rejects.toThrow(message!);
      }
    } finally {
      connections.close();
    }
  });
});

function registryEntry(site: { key: string; siteUrl: string; name: string; icon: string | null }) {
  return { slug: site.key, name: site.name, type: 'commune', site: site.siteUrl, logo: site.icon };
}

describe.each(STORE_KINDS)('the remote read loop on %s', (kind) => {
  const opened: PushStore[] = [];
  /** The store the loops share, its calls recorded. */
  const openStore = async () => {
    const store = await openEmptyStore(kind, root, () => postgres);
    opened.push(store);
    return recordingReadStore(store);
  };
  afterEach(async () => {
    for (const store of opened.splice(0)) await store.close();
  });

  it('reads every authority of the registry, a failing or hanging site holding none of the others, and pushes what is new', async () => {
    const connections = connect();
    const clock = manualClock(Date.now());
    const deadlines = manualClock();
    const store = await openStore();
    const metrics = senderMetrics(noMetrics);
    const states: [string, string | null][] = [];
    let wakes = 0;
    docs.sites.set('en-panne', (_request, response) => response.writeHead(500).end());
    docs.sites.set('muette', () => {});
    const registryFile = join(root, 'registre-mixte.json');
    const demo = await servedRegistry(connections);
    await writeFile(
      registryFile,
      JSON.stringify([
        // First in the list, so that it takes a slot before the others are read.
        registryEntry({
          key: 'muette',
          siteUrl: `${docs.origin}/muette/`,
          name: 'Muette',
          icon: null,
        }),
        ...demo.map(registryEntry),
        registryEntry({
          key: 'en-panne',
          siteUrl: `${docs.origin}/en-panne/`,
          name: 'En panne',
          icon: null,
        }),
      ]),
    );
    const watcher = await startRemoteWatcher({
      store,
      read: (siteUrl, validators) =>
        readRemoteAlerts(siteUrl, validators, { connections, clock: deadlines }),
      registry: { load: () => loadWatchedSites(registryFile, connections) },
      concurrency: 2,
      clock,
      counters: metrics,
      onNewPushes: () => (wakes += 1),
      onSiteState: (key, failure) => states.push([key, failure]),
    });
    try {
      const readKeys = () => store.reads.map((read) => read.key);
      // Four reads end while the hanging one still holds its slot.
      await store.until(() => store.reads.length === 4);
      expect(readKeys().sort()).toEqual([...demo.map((site) => site.key), 'en-panne'].sort());
      expect(docs.requests.some((request) => request.path === '/muette/app/alerts.json')).toBe(
        true,
      );
      for (const site of demo) {
        const { outcome } = store.reads.find((read) => read.key === site.key)!;
        expect(outcome.failed).toBe(false);
        expect(outcome.etag).toMatch(/^(W\/)?".+"$/);
      }
      // The first look only notes what is there: nothing already published is pushed.
      const firstLook = store.looks.find((look) => look.key === 'saint-aubin-d-orsanne')!;
      expect(firstLook.alerts.length).toBeGreaterThan(0);
      expect(store.looks.map((look) => look.pushes)).toEqual([0, 0, 0]);

      await deadlines.advance(10_000);
      await watcher.idle();
      expect(Object.fromEntries(watcher.failing())).toEqual({
        'en-panne': { reason: 'statut 500.', failures: 1 },
        muette: { reason: 'pas de réponse complète en 10 s.', failures: 1 },
      });
      expect(states.sort()).toEqual([
        ['en-panne', 'statut 500.'],
        ['muette', 'pas de réponse complète en 10 s.'],
      ]);
      const failed = store.reads.find((read) => read.key === 'en-panne')!.outcome;
      expect(failed.failed).toBe(true);
      expect(failed.nextReadAt - clock.now()).toBeGreaterThanOrEqual(MINUTE);
      // A failed read is no look: it neither withdraws nor records anything.
      expect(store.looks.map((look) => look.key).sort()).toEqual(
        demo.map((site) => site.key).sort(),
      );
      expect(metrics.documentFailures.value({ site: 'en-panne' })).toBe(1);
      expect(metrics.documentFailures.value({ site: 'muette' })).toBe(1);
      expect(metrics.documentsRead.value()).toBe(store.reads.length);

      // A new alert on one site; the failing ones now answer.
      const alertsFile = join(root, 'sites', 'saint-aubin-d-orsanne', 'app', 'alerts.json');
      const document = JSON.parse(await readFile(alertsFile, 'utf8')) as { items: unknown[] };
      const fresh = alertItem(9001, {
        title: 'Coupure d’eau',
        start: new Date(clock.now()).toISOString(),
      });
      await writeFile(alertsFile, JSON.stringify({ items: [fresh, ...document.items] }));
      docs.sites.set('en-panne', (_request, response) =>
        response.writeHead(200, { 'Content-Type': 'application/json' }).end('{"items": []}'),
      );
      docs.sites.set('muette', (_request, response) =>
        response.writeHead(200, { 'Content-Type': 'application/json' }).end('{"items": []}'),
      );
      states.length = 0;
      await runFor(clock, [watcher], 3 * MINUTE);

      const pushing = store.looks.filter((look) => look.pushes > 0);
      expect(pushing.map(({ key, pushes }) => ({ key, pushes }))).toEqual([
        { key: 'saint-aubin-d-orsanne', pushes: 1 },
      ]);
      expect(pushing[0]!.alerts[0]).toEqual(fresh);
      expect(wakes).toBe(1);
      // The two unchanged demo sites answered 304, at least once each.
      expect(metrics.documentsNotModified.value()).toBeGreaterThanOrEqual(2 * 2);
      expect(watcher.failing().size).toBe(0);
      expect(states.sort()).toEqual([
        ['en-panne', null],
        ['muette', null],
      ]);
      // Each demo site was read once a minute at its own second, never twice in a minute.
      for (const site of demo) {
        const times = store.reads
          .filter((read) => read.key === site.key)
          .map((read) => read.outcome.nextReadAt);
        expect(new Set(times.map((time) => time % MINUTE)).size).toBe(1);
      }
    } finally {
      connections.close();
      await watcher.stop();
    }
  });

  it('withdraws nothing when a site answers once without a list of alerts, and its pending pushes go', async () => {
    const connections = connect();
    const clock = manualClock(Date.now());
    const store = await openStore();
    const inner = opened.at(-1)!;
    const fake = await startFakePushService();
    let document: unknown = { items: [] };
    docs.sites.set('bourg', (_request, response) =>
      response.writeHead(200, { 'Content-Type': 'application/json' }).end(JSON.stringify(document)),
    );
    const watcher = await startRemoteWatcher({
      store,
      read: (siteUrl, validators) => readRemoteAlerts(siteUrl, validators, { connections }),
      registry: {
        load: async () => [
          { key: 'bourg', siteUrl: `${docs.origin}/bourg/`, name: 'Bourg', icon: null },
        ],
      },
      intervalMs: 10_000,
      clock,
    });
    /** Moves the clock on until the site's document has been read `count` more times. */
    const readsMore = async (count: number) => {
      const until = store.reads.length + count;
      while (store.reads.length < until) await runFor(clock, [watcher], 1000);
      return store.reads.slice(-count).map((read) => read.outcome.failed);
    };
    try {
      await watcher.idle();
      for (const subscription of fake.subscriptions(20)) {
        await inner.subscribe('bourg', readSubscription(subscription.body));
      }
      const alert = alertItem(1, { level: 'urgent', start: new Date(clock.now()).toISOString() });
      document = { items: [alert] };
      await readsMore(1);
      const pending = [{ id: 1, accepted: 0, refused: 0, pending: 20 }];
      expect(await inner.alertOutcomes('bourg')).toMatchObject(pending);

      document = {};
      expect(await readsMore(1)).toEqual([true]);
      document = { items: null };
      expect(await readsMore(1)).toEqual([true]);
      expect(watcher.failing().get('bourg')?.reason).toBe(
        'document sans liste d’alertes (« items ») : ignoré.',
      );
      document = { items: [alert] };
      expect(await readsMore(1)).toEqual([false]);
      expect(await inner.alertOutcomes('bourg')).toMatchObject(pending);

      const worker = startPushWorker({
        store: inner,
        keys: await loadSenderKeys(join(root, 'data')),
        contact: 'mailto:mairie@bourg.example',
        allowLoopback: true,
        extraCa: [fake.ca],
        clock,
      });
      while (fake.received.length < 20) {
        await clock.advance(1000);
        await worker.settled();
      }
      await worker.stop();
      expect(await inner.alertOutcomes('bourg')).toMatchObject([
        { id: 1, accepted: 20, refused: 0, pending: 0 },
      ]);
    } finally {
      connections.close();
      await watcher.stop();
      await fake.close();
    }
  }, 60_000);

  it('shares the reads of one interval between two processes, each document read once', async () => {
    const connections = connect();
    const clock = manualClock(Date.now());
    const store = await openStore();
    const metrics = senderMetrics(noMetrics);
    const keys = Array.from({ length: 40 }, (_, index) => `commune-${index}`);
    for (const key of keys) {
      docs.sites.set(key, (request, response) =>
        request.headers['if-none-match'] === '"v1"'
          ? response.writeHead(304, { ETag: '"v1"' }).end()
          : response.writeHead(200, { ETag: '"v1"' }).end('{"items": []}'),
      );
    }
    await store.syncWatchedSites(
      keys.map((key) => ({ key, siteUrl: `${docs.origin}/${key}/`, name: key, icon: null })),
    );
    const watchers = await Promise.all(
      ['a', 'b'].map((worker) =>
        startRemoteWatcher({
          store,
          worker,
          read: (siteUrl, validators) =>
            readRemoteAlerts(siteUrl, validators, { connections, clock }),
          concurrency: 4,
          clock,
          counters: metrics,
        }),
      ),
    );
    try {
      await Promise.all(watchers.map((watcher) => watcher.idle()));
      const byKey = (from: number) => {
        const counts = new Map<string, number>();
        for (const read of store.reads.slice(from))
          counts.set(read.key, (counts.get(read.key) ?? 0) + 1);
        return counts;
      };
      expect([...byKey(0).values()]).toEqual(keys.map(() => 1));
      const workers = new Set(
        store.claims.filter((claim) => claim.keys.length).map((claim) => claim.worker),
      );
      expect(workers).toEqual(new Set(['a', 'b']));

      const firstRound = store.reads.length;
      await runFor(clock, watchers, MINUTE);
      expect([...byKey(firstRound).values()]).toEqual(keys.map(() => 1));
      expect(byKey(firstRound).size).toBe(40);
      expect(metrics.documentsNotModified.value()).toBe(40);
    } finally {
      await Promise.all(watchers.map((watcher) => watcher.stop()));
      connections.close();
    }
  });

  it('follows the registry as it changes, and keeps its list when it cannot be read', async () => {
    const clock = manualClock();
    const store = await openStore();
    const site = (key: string) => ({
      key,
      siteUrl: `https://${key}.example/`,
      name: key,
      icon: null,
    });
    let list = [site('aval'), site('amont')];
    let broken = false;
    const errors: string[] = [];
    const watcher = await startRemoteWatcher({
      store,
      read: async () => ({ kind: 'unchanged' }),
      clock,
      registry: {
        load: async () => {
          if (broken) throw new Error('registre en panne');
          return list;
        },
        refreshMs: 10 * MINUTE,
      },
      onRegistryError: (error) => errors.push(error.message),
    });
    try {
      const readSince = (from: number) => new Set(store.reads.slice(from).map((read) => read.key));
      await watcher.idle();
      expect(readSince(0)).toEqual(new Set(['aval', 'amont']));
      list = [site('amont'), site('source')];
      const beforeRefresh = store.reads.length;
      await runFor(clock, [watcher], 10 * MINUTE);
      // Read each minute from the refresh on: the new site, and no longer the one dropped.
      const afterRefresh = store.reads.length;
      await runFor(clock, [watcher], 2 * MINUTE);
      expect(readSince(afterRefresh)).toEqual(new Set(['amont', 'source']));
      expect(readSince(beforeRefresh).has('source')).toBe(true);
      broken = true;
      await runFor(clock, [watcher], 10 * MINUTE);
      const afterFailure = store.reads.length;
      await runFor(clock, [watcher], 2 * MINUTE);
      expect(readSince(afterFailure)).toEqual(new Set(['amont', 'source']));
      expect(errors).toEqual(['registre en panne']);
    } finally {
      await watcher.stop();
    }
  });
});
