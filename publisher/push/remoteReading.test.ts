// @vitest-environment node
import { mkdtemp, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import {
  alertsDocument,
  startDocumentServer,
  type DocumentServer,
} from '../../testing/push/documentServer';
import { manualClock } from '../../testing/push/manualClock';
import { startPostgres, type PostgresServer } from '../../testing/push/postgres';
import {
  openEmptyStore,
  recordingReadStore,
  STORE_KINDS,
} from '../../testing/push/recordingReadStore';
import type { PushStore } from './pushStore';
import { startRemoteReading } from './remoteReading';

let root: string;
let docs: DocumentServer;
let postgres: PostgresServer;

beforeAll(async () => {
  root = await mkdtemp(join(tmpdir(), 'remote-reading-'));
  docs = await startDocumentServer(join(root, 'data'));
  postgres = await startPostgres();
}, 60_000);

afterAll(async () => {
  await docs?.close();
  await postgres?.stop();
  await rm(root, { recursive: true, force: true });
});

const entry = (slug: string) => ({
  slug,
  name: slug,
  type: 'commune',
  site: `${docs.origin}/${slug}/`,
});

describe.each(STORE_KINDS)('remote reading in a sender process on %s', (kind) => {
  const opened: PushStore[] = [];
  const openStore = async () => {
    const store = await openEmptyStore(kind, root, () => postgres);
    opened.push(store);
    return store;
  };
  afterEach(async () => {
    for (const store of opened.splice(0)) await store.close();
  });

  it('tells when a site starts failing and when it reads again, and closes its connections at stop', async () => {
    let failing = true;
    docs.sites.set('bourg', (request, response) =>
      failing
        ? response.writeHead(500).end()
        : alertsDocument(() => ({ items: [] }))(request, response),
    );
    const registry = join(root, 'registre.json');
    await writeFile(registry, JSON.stringify([entry('bourg')]));
    const lines: string[] = [];
    const clock = manualClock(Date.now());
    const store = recordingReadStore(await openStore());
    const reading = await startRemoteReading({
      store,
      registry,
      allowLoopback: true,
      extraCa: [docs.ca],
      log: (line) => lines.push(line),
      clock,
    });
    await reading.idle();
    failing = false;
    // The failed site waits an interval at least, and its place in the next.
    for (let second = 0; second < 120 && store.reads.length < 2; second += 1) {
      await clock.advance(1000);
      await reading.idle();
    }
    expect(lines).toEqual([
      'bourg : alertes illisibles, nouvel essai plus tard (statut 500.)',
      'bourg : les alertes se lisent de nouveau.',
    ]);
    expect(docs.open()).toBeGreaterThan(0);
    await reading.stop();
    await expect.poll(() => docs.open()).toBe(0);
  });

  it('says which entries of its registry it refuses, and does not start when it refuses all', async () => {
    const registry = join(root, 'registre-refus.json');
    const bourg = entry('bourg');
    await writeFile(registry, JSON.stringify([bourg, { ...bourg, slug: 'Bourg' }]));
    const lines: string[] = [];
    const reading = await startRemoteReading({
      store: await openStore(),
      registry,
      allowLoopback: true,
      extraCa: [docs.ca],
      log: (line) => lines.push(line),
      clock: manualClock(Date.now()),
    });
    await reading.stop();
    expect(lines.filter((line) => line.startsWith('registre'))).toEqual([
      'registre : entrée 2 (« Bourg ») : identifiant (slug) « Bourg » : minuscules, chiffres ' +
        'et tirets simples attendus, l’entrée sera ignorée.',
    ]);

    for (const [list, message] of [
      [[], `${registry} : le registre ne liste aucune collectivité.`],
      [
        [{ ...bourg, site: 'http://bourg.example/' }],
        `${registry} : la seule entrée du registre est refusée.`,
      ],
    ] as const) {
      await writeFile(registry, JSON.stringify(list));
      await expect(
        startRemoteReading({ store: await openStore(), registry, allowLoopback: true }),
      ).rejects.toThrow(message);
    }
  });

  it('reads the working sites of a host beside slow ones, each from when it is sent, and backs none of them off', async () => {
    const slow = Array.from({ length: 8 }, (_, k) => `lente-${k + 1}`);
    const working = Array.from({ length: 8 }, (_, k) => `saine-${k + 1}`);
    for (const key of slow) docs.sites.set(key, () => {});
    for (const key of working) {
      docs.sites.set(
        key,
        alertsDocument(() => ({ items: [] })),
      );
    }
    const registry = join(root, 'registre-voisins.json');
    await writeFile(registry, JSON.stringify([...slow, ...working].map(entry)));
    const clock = manualClock(Date.now());
    const store = recordingReadStore(await openStore());
    const before = docs.requests.length;
    const reading = await startRemoteReading({
      store,
      registry,
      allowLoopback: true,
      extraCa: [docs.ca],
      clock,
    });
    try {
      // The slow sites hold every connection to their host; the working ones wait for one.
      const asked = (key: string) =>
        docs.requests.slice(before).some((request) => request.path.startsWith(`/${key}/`));
      await docs.until(() => slow.every(asked));
      await clock.advance(10_000);
      await store.until(() => store.reads.length === slow.length + working.length);
      const failed = (key: string) => store.reads.find((read) => read.key === key)!.outcome.failed;
      expect(working.map(failed)).toEqual(working.map(() => false));
      expect(slow.map(failed)).toEqual(slow.map(() => true));
      expect([...reading.failing().keys()].sort()).toEqual(slow);
    } finally {
      await reading.stop();
    }
  });

  it('does not start when its registry cannot be read, and says why', async () => {
    const missing = join(root, 'absent.json');
    await expect(
      startRemoteReading({ store: await openStore(), registry: missing, allowLoopback: true }),
    ).rejects.toThrow(`${missing} : ENOENT`);
  });
});
