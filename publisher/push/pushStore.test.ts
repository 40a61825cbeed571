// @vitest-environment node
// One behaviour table for both stores: the SQLite file of a data folder and a PostgreSQL
// database on a private server started for this file.
import Database from 'better-sqlite3';
import { closeSync, openSync } from 'node:fs';
import { mkdir, mkdtemp, rm, stat } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import pg from 'pg';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import type { Alert } from '@civora/documents';
import { startPostgres, type PostgresServer } from '../../testing/push/postgres';
import { openPushStore, pushStorePath, type StoreLocation } from './openStore';
import type { Delivery, PushStore, WatchedDocument } from './pushStore';
import type { NextStep } from './retryPolicy';
import { POSTGRES_MIGRATIONS, VERSION_TABLE } from './storeSchema';

const NOW = Date.UTC(2026, 5, 1, 8);
const HOUR = 3600_000;
const MINUTE = 60_000;

function alert(id: number, start = '2026-06-01T08:00Z'): Alert {
  return { id, title: `Alerte ${id}`, text: '', level: 'urgent', start, end: null };
}

function subscription(name: string, version = 1) {
  return {
    endpoint: `https://push.example.net/${name}`,
    p256dh: `key-${name}-${version}`,
    auth: `auth-${name}-${version}`,
  };
}

const later = () => NOW + HOUR;
const SITE = { key: 'a', siteUrl: 'https://a.example/', name: 'Commune A', icon: null };

let postgres: PostgresServer;
let folder: string;
beforeAll(async () => {
  postgres = await startPostgres();
}, 60_000);
afterAll(async () => {
  await postgres?.stop();
});
beforeEach(async () => {
  folder = await mkdtemp(join(tmpdir(), 'push-store-'));
  await mkdir(join(folder, 'push'));
});
afterEach(async () => {
  await rm(folder, { recursive: true, force: true });
});

const STORES: {
  name: string;
  location: () => Promise<StoreLocation>;
  /** Whether several processes share it. */
  shared: boolean;
}[] = [
  { name: 'SQLite', location: async () => ({ dataDir: folder }), shared: false },
  {
    name: 'PostgreSQL',
    location: async () => ({ dataDir: folder, database: await postgres.database() }),
    shared: true,
  },
];

describe.each(STORES)('the push store on $name', ({ location: makeLocation, shared }) => {
  let location: StoreLocation;
  let store: PushStore;
  const opened: PushStore[] = [];
  const open = async () => {
    const another = await openPushStore(location);
    opened.push(another);
    return another;
  };

  beforeEach(async () => {
    location = await makeLocation();
    store = await open();
  });
  afterEach(async () => {
    for (const each of opened.splice(0)) await each.close().catch(() => {});
  });

  /** Every due push at `now`, left due (a lease of no time). */
  const due = (now = NOW) => store.claimDeliveries('peek', now, 0, 1000);
  const step = (delivery: Delivery, next: NextStep) =>
    store.recordSteps([{ delivery, step: next }]);
  const publish = async (tenant: string, alerts: Alert[]) => {
    if (!(await store.hasLooked(tenant))) await store.recordLook(tenant, [], NOW, later);
    return store.recordLook(tenant, alerts, NOW, later);
  };

  it('replaces the keys of an endpoint subscribed again, per authority', async () => {
    await store.subscribe('a', subscription('one', 1));
    await store.subscribe('a', subscription('one', 2));
    await store.subscribe('b', subscription('one', 1));
    expect(await store.subscriptionCount('a')).toBe(1);
    expect(await store.subscriptionCount('b')).toBe(1);
    expect(await store.subscriptionTotal()).toBe(2);
    await publish('a', [alert(1)]);
    expect(await due()).toMatchObject([
      {
        tenant: 'a',
        endpoint: 'https://push.example.net/one',
        p256dh: 'key-one-2',
        auth: 'auth-one-2',
        content: alert(1),
        expiresAt: NOW + HOUR,
      },
    ]);
  });

  it('forgets an endpoint and cancels what it had to receive; an unknown endpoint is no error', async () => {
    await store.subscribe('a', subscription('one'));
    await store.subscribe('a', subscription('two'));
    await publish('a', [alert(1)]);
    await store.unsubscribe('a', 'https://push.example.net/one');
    await store.unsubscribe('a', 'https://push.example.net/one');
    await store.unsubscribe('a', 'https://push.example.net/never');
    await store.unsubscribe('b', 'https://push.example.net/two');
    expect(await store.subscriptionCount('a')).toBe(1);
    expect((await due()).map((d) => d.endpoint)).toEqual(['https://push.example.net/two']);
    expect(await store.alertOutcomes('a')).toEqual([
      { id: 1, start: '2026-06-01T08:00Z', accepted: 0, refused: 0, pending: 1 },
    ]);
  });

  it('counts each alert’s pushes as they settle, the latest alert first', async () => {
    for (const name of ['one', 'two', 'three', 'four']) {
      await store.subscribe('a', subscription(name));
    }
    expect(await publish('a', [alert(1)])).toBe(1);
    expect(await store.recordLook('a', [alert(2), alert(1)], NOW, later)).toBe(1);
    // Handed out by turn, the two alerts' pushes alternate: alert 1's are set apart.
    const claimed = await store.claimDeliveries('w', NOW, MINUTE, 8);
    expect(claimed.map((d) => d.content.id)).toEqual([1, 2, 1, 2, 1, 2, 1, 2]);
    const [first, second, third, fourth] = claimed.filter((d) => d.content.id === 1);
    await store.releaseLeases(
      'w',
      claimed.filter((d) => d.content.id === 2),
      NOW,
    );
    await step(first!, { kind: 'accepted' });
    await step(first!, { kind: 'accepted' }); // a second answer changes nothing
    await step(second!, { kind: 'refused' });
    await step(third!, { kind: 'retry', at: NOW + 2 * MINUTE });
    await step(fourth!, { kind: 'gone' });
    expect(await store.subscriptionCount('a')).toBe(3);
    expect(await store.alertOutcomes('a')).toEqual([
      // The removed subscription's push of alert 2 is refused with it.
      { id: 2, start: '2026-06-01T08:00Z', accepted: 0, refused: 1, pending: 3 },
      { id: 1, start: '2026-06-01T08:00Z', accepted: 1, refused: 2, pending: 1 },
    ]);
    expect(await store.alertOutcomes('b')).toEqual([]);
    expect(await store.health()).toEqual({ queueDepth: 4, oldestPendingAt: NOW });
    // The retried push waits for its time; the rest are due now.
    expect(await due()).toHaveLength(3);
    const retried = (await due(NOW + 2 * MINUTE)).filter(
      (d) => d.alert === third!.alert && d.subscription === third!.subscription,
    );
    expect(retried.map((d) => d.attempts)).toEqual([1]);
  });

  it('forgets a subscription three alerts in a row did not reach, an accepted push starting the count again', async () => {
    await store.subscribe('a', subscription('dead'));
    await store.subscribe('a', subscription('live'));
    const refused: NextStep = { kind: 'refused' };
    const accepted: NextStep = { kind: 'accepted' };
    /** Publishes alerts and settles every push: the dead endpoint's as said, the others accepted. */
    const settleAlerts = async (ids: number[], dead: NextStep) => {
      await publish(
        'a',
        ids.map((id) => alert(id)),
      );
      await store.recordSteps(
        (await due()).map((delivery) => ({
          delivery,
          step: delivery.endpoint.endsWith('/dead') ? dead : accepted,
        })),
      );
    };
    await settleAlerts([1], refused);
    await settleAlerts([2], refused);
    await settleAlerts([3], accepted);
    await settleAlerts([4], refused);
    await settleAlerts([5], refused);
    // Two alerts of one turn, one reaching it: it works.
    await publish('a', [alert(6), alert(7)]);
    const [six, seven] = (await due()).filter((d) => d.endpoint.endsWith('/dead'));
    await store.recordSteps([
      { delivery: six!, step: refused },
      { delivery: seven!, step: accepted },
    ]);
    await settleAlerts([8], refused);
    await settleAlerts([9], refused);
    expect(await store.subscriptionCount('a')).toBe(2);
    // The third in a row: forgotten, and what it still had to receive is refused with it.
    await publish('a', [alert(10), alert(11)]);
    const [ten] = (await due()).filter((d) => d.endpoint.endsWith('/dead'));
    await step(ten!, refused);
    expect(await store.subscriptionCount('a')).toBe(1);
    expect((await due()).map((d) => d.endpoint)).toEqual([
      'https://push.example.net/live',
      'https://push.example.net/live',
    ]);
    expect((await store.alertOutcomes('a')).slice(0, 2)).toEqual([
      { id: 11, start: '2026-06-01T08:00Z', accepted: 0, refused: 1, pending: 1 },
      { id: 10, start: '2026-06-01T08:00Z', accepted: 0, refused: 1, pending: 1 },
    ]);
  });

  it('hands out each push service’s first pushes of an alert before any service’s next ones', async () => {
    for (const name of ['one', 'two', 'three']) await store.subscribe('a', subscription(name));
    await store.subscribe('a', {
      ...subscription('four'),
      endpoint: 'https://updates.push.example.org/four',
    });
    await store.subscribe('a', {
      ...subscription('five'),
      endpoint: 'https://PUSH.example.net/five',
    });
    await publish('a', [alert(1)]);
    expect((await due()).map((d) => d.endpoint.replace(/^.*\//, ''))).toEqual([
      'one',
      'four',
      'two',
      'three',
      'five',
    ]);
  });

  it('keeps everything across a reopen', async () => {
    await store.subscribe('a', subscription('one'));
    await store.recordLook('a', [alert(1)], NOW, later);
    await store.recordLook('a', [alert(1), alert(2)], NOW, later);
    const [delivery] = await store.claimDeliveries('w', NOW, MINUTE, 1);
    await step(delivery!, { kind: 'accepted' });
    await store.setSetting('contact', 'mailto:a@a.example');
    await store.close();

    store = await open();
    expect(await store.subscriptionCount('a')).toBe(1);
    expect(await store.hasLooked('a')).toBe(true);
    expect(await store.hasLooked('b')).toBe(false);
    expect(await store.alertOutcomes('a')).toEqual([
      { id: 2, start: '2026-06-01T08:00Z', accepted: 1, refused: 0, pending: 0 },
      { id: 1, start: '2026-06-01T08:00Z', accepted: 0, refused: 0, pending: 0 },
    ]);
    expect(await store.setting('contact')).toBe('mailto:a@a.example');
    expect(await store.claimSetting('contact', 'mailto:b@b.example')).toBe('mailto:a@a.example');
    expect(await store.claimSetting('sender_key', 'B1')).toBe('B1');
  });

  describe('the record of alerts sent', () => {
    beforeEach(async () => {
      await store.subscribe('a', subscription('one'));
    });
    const pending = async () => (await due(NOW)).map((d) => `${d.content.id} ${d.content.start}`);

    it('records the alerts of the first look without pushing them, and pushes later ones once', async () => {
      expect(await store.recordLook('a', [alert(1), alert(2)], NOW, later)).toBe(0);
      expect(await pending()).toEqual([]);
      expect(await store.recordLook('a', [alert(3), alert(1), alert(2)], NOW, later)).toBe(1);
      expect(await store.recordLook('a', [alert(3), alert(1), alert(2)], NOW, later)).toBe(0);
      expect(await pending()).toEqual(['3 2026-06-01T08:00Z']);
    });

    it('takes the same id with another start for a new alert', async () => {
      await store.recordLook('a', [alert(1)], NOW, later);
      expect(await store.recordLook('a', [alert(1, '2026-06-02T08:00Z')], NOW, later)).toBe(1);
      expect(await pending()).toEqual(['1 2026-06-02T08:00Z']);
    });

    it('pushes nothing for a withdrawal, and stops pushing an alert withdrawn before all had it', async () => {
      await store.subscribe('a', subscription('two'));
      await store.recordLook('a', [alert(1)], NOW, later);
      await store.recordLook('a', [alert(2), alert(1)], NOW, later);
      await step((await store.claimDeliveries('w', NOW, MINUTE, 1))[0]!, { kind: 'accepted' });
      expect(await store.recordLook('a', [alert(1)], NOW, later)).toBe(0);
      expect(await pending()).toEqual([]);
      expect((await store.alertOutcomes('a'))[0]).toEqual({
        id: 2,
        start: '2026-06-01T08:00Z',
        accepted: 1,
        refused: 0,
        pending: 0,
      });
      // Published again as it was, it is not pushed twice.
      expect(await store.recordLook('a', [alert(2), alert(1)], NOW, later)).toBe(0);
    });
  });

  describe('the queue shared by workers', () => {
    beforeEach(async () => {
      for (const name of ['one', 'two', 'three']) await store.subscribe('a', subscription(name));
      await publish('a', [alert(1)]);
    });

    it('hands a leased push to no one else until its lease ends, then to the next who asks', async () => {
      const held = await store.claimDeliveries('w1', NOW, MINUTE, 2);
      expect(held.map((d) => d.leaseUntil)).toEqual([NOW + MINUTE, NOW + MINUTE]);
      const rest = await store.claimDeliveries('w2', NOW, MINUTE, 10);
      expect(rest).toHaveLength(1);
      expect(await store.claimDeliveries('w2', NOW + MINUTE - 1, MINUTE, 10)).toEqual([]);
      expect(await store.nextAttemptAt()).toBe(NOW + MINUTE);

      // w1 keeps one by renewing it; the other, unrenewed, goes to w2 once its lease is over.
      await store.renewLeases('w1', [held[0]!], NOW + 3 * MINUTE);
      // A lease that passed to another worker is not renewed by the one that lost it.
      await store.renewLeases('w2', [held[0]!], NOW + 10 * MINUTE);
      const takenOver = await store.claimDeliveries('w2', NOW + MINUTE, MINUTE, 10);
      expect(takenOver.map((d) => d.subscription).sort()).toEqual(
        [held[1]!.subscription, rest[0]!.subscription].sort(),
      );
      expect(await store.claimDeliveries('w3', NOW + 2 * MINUTE + 1, MINUTE, 10)).toHaveLength(2);
      expect(await store.claimDeliveries('w3', NOW + 3 * MINUTE, MINUTE, 10)).toMatchObject([
        { subscription: held[0]!.subscription },
      ]);
    });

    it('makes a given-back push due at once, and a retried one due at its time only', async () => {
      const [first, second] = await store.claimDeliveries('w1', NOW, HOUR, 2);
      await store.releaseLeases('w2', [first!], NOW); // not w2's to give back
      const third = await store.claimDeliveries('w2', NOW + 1, MINUTE, 10);
      expect(third).toHaveLength(1);
      await step(third[0]!, { kind: 'accepted' });
      await store.releaseLeases('w1', [first!], NOW + 1);
      await step(second!, { kind: 'retry', at: NOW + 5 * MINUTE });
      const back = await store.claimDeliveries('w2', NOW + 1, MINUTE, 10);
      expect(back).toMatchObject([{ subscription: first!.subscription, attempts: 0 }]);
      await step(back[0]!, { kind: 'accepted' });
      expect(await store.claimDeliveries('w3', NOW + 5 * MINUTE, MINUTE, 10)).toMatchObject([
        { subscription: second!.subscription, attempts: 1 },
      ]);
    });

    it('gives workers claiming together different pushes, and all of them', async () => {
      await store.subscribe('b', subscription('b'));
      for (let index = 0; index < 300; index += 1) {
        await store.subscribe('b', subscription(`many-${index}`));
      }
      await publish('b', [alert(1)]);
      const workers = await Promise.all([open(), open(), open()]);
      const claimed: Delivery[][] = [[], [], []];
      const drain = async (index: number) => {
        for (;;) {
          const batch = await workers[index]!.claimDeliveries(`w${index}`, NOW, HOUR, 7);
          if (!batch.length) return;
          claimed[index]!.push(...batch);
        }
      };
      await Promise.all([0, 1, 2].map(drain));
      const keys = claimed.flat().map((d) => `${d.alert} ${d.subscription}`);
      expect(keys).toHaveLength(304);
      expect(new Set(keys).size).toBe(304);
    });

    it('gives each push the description of its authority, as last recorded', async () => {
      expect((await due()).map((d) => d.site)).toEqual([null, null, null]);
      await store.describeSites([SITE]);
      await store.describeSites([{ ...SITE, icon: 'https://a.example/logo.png' }]);
      expect((await due())[0]!.site).toEqual({
        siteUrl: 'https://a.example/',
        icon: 'https://a.example/logo.png',
      });
    });

    it('tells its listeners of new pushes, in other processes too where processes share it', async () => {
      const heard: string[] = [];
      const told = (name: string, where: PushStore) =>
        new Promise<void>((resolve) => {
          const stop = where.onNewPushes(() => {
            heard.push(name);
            stop();
            resolve();
          });
        });
      const listening = [told('same', store), ...(shared ? [told('other', await open())] : [])];
      // Another connection's listening takes a moment to be set up: alerts are recorded until
      // every listener has heard of one.
      let id = 2;
      let done = false;
      const all = Promise.all(listening).then(() => (done = true));
      while (!done && id < 100) {
        expect(await store.recordLook('a', [alert(id)], NOW, later)).toBe(1);
        id += 1;
        await Promise.race([all, new Promise((resolve) => setTimeout(resolve, 50))]);
      }
      expect(heard.sort()).toEqual(shared ? ['other', 'same'] : ['same']);
    });
  });

  it('watches the documents of the registry’s authorities, each read by one worker at a time', async () => {
    const site = (key: string, extra = '') => ({
      key,
      siteUrl: `https://${key}.example/${extra}`,
      name: key,
      icon: null,
    });
    await store.syncWatchedSites([site('x'), site('y'), site('z')]);
    const first = await store.claimDueReads('w1', NOW, MINUTE, 2);
    expect(first).toEqual([
      { key: 'x', siteUrl: 'https://x.example/', etag: null, lastModified: null, failures: 0 },
      { key: 'y', siteUrl: 'https://y.example/', etag: null, lastModified: null, failures: 0 },
    ]);
    expect((await store.claimDueReads('w2', NOW, MINUTE, 10)).map((d) => d.key)).toEqual(['z']);
    await store.recordRead('x', {
      etag: '"v1"',
      lastModified: 'Mon, 01 Jun 2026 08:00:00 GMT',
      failed: false,
      nextReadAt: NOW + 30_000,
    });
    await store.recordRead('y', {
      etag: null,
      lastModified: null,
      failed: true,
      nextReadAt: NOW + 20_000,
    });
    // y moves to a new address, z leaves the registry, w arrives (due at once).
    await store.syncWatchedSites([site('x'), site('y', 'mairie/'), site('w')]);
    expect(await store.claimDueReads('w3', NOW, MINUTE, 10)).toMatchObject([{ key: 'w' }]);
    const byKey = (documents: WatchedDocument[]) =>
      documents.sort((a, b) => a.key.localeCompare(b.key));
    expect(byKey(await store.claimDueReads('w3', NOW + 30_000, MINUTE, 10))).toEqual([
      {
        key: 'x',
        siteUrl: 'https://x.example/',
        etag: '"v1"',
        lastModified: 'Mon, 01 Jun 2026 08:00:00 GMT',
        failures: 0,
      },
      {
        key: 'y',
        siteUrl: 'https://y.example/mairie/',
        etag: null,
        lastModified: null,
        failures: 1,
      },
    ]);
    // A watched authority's pushes name it as the registry does.
    await store.subscribe('y', subscription('one'));
    await publish('y', [alert(1)]);
    expect((await due())[0]!.site).toEqual({ siteUrl: 'https://y.example/mairie/', icon: null });
  });
});

describe('the SQLite store', () => {
  // The schema written before the store had a version table, as data folders hold it.
  const FIRST_SCHEMA = `
    CREATE TABLE subscriptions (id INTEGER PRIMARY KEY AUTOINCREMENT, tenant TEXT NOT NULL,
      endpoint TEXT NOT NULL, p256dh TEXT NOT NULL, auth TEXT NOT NULL, created INTEGER NOT NULL,
      UNIQUE (tenant, endpoint));
    CREATE TABLE looked (tenant TEXT PRIMARY KEY, since INTEGER NOT NULL);
    CREATE TABLE alerts (id INTEGER PRIMARY KEY AUTOINCREMENT, tenant TEXT NOT NULL,
      alert_id INTEGER NOT NULL, start TEXT NOT NULL, content TEXT NOT NULL,
      recorded INTEGER NOT NULL, expires INTEGER NOT NULL, UNIQUE (tenant, alert_id, start));
    CREATE TABLE deliveries (alert INTEGER NOT NULL, subscription INTEGER NOT NULL,
      state TEXT NOT NULL CHECK (state IN ('pending', 'accepted', 'refused', 'cancelled')),
      attempts INTEGER NOT NULL DEFAULT 0, next_attempt INTEGER NOT NULL,
      PRIMARY KEY (alert, subscription)) WITHOUT ROWID;
    CREATE INDEX deliveries_due ON deliveries (next_attempt) WHERE state = 'pending';
    CREATE INDEX deliveries_by_subscription ON deliveries (subscription);
  `;

  it('takes over a file of the first schema with what it holds, and sends its pending pushes', async () => {
    const file = pushStorePath(folder);
    // Made as the store always made it: its owner's alone.
    closeSync(openSync(file, 'w', 0o600));
    const old = new Database(file);
    old.exec(FIRST_SCHEMA);
    old.exec(`
      INSERT INTO subscriptions VALUES (1, 'a', 'https://push.example.net/one', 'k1', 'a1', 0);
      INSERT INTO subscriptions VALUES (2, 'a', 'https://push.example.net/two', 'k2', 'a2', 0);
      INSERT INTO looked VALUES ('a', 0);
      INSERT INTO alerts VALUES (1, 'a', 7, '2026-06-01T08:00Z',
        '{"id":7,"title":"Orage","text":"","level":"urgent","start":"2026-06-01T08:00Z","end":null}',
        ${NOW}, ${NOW + HOUR});
      INSERT INTO deliveries VALUES (1, 1, 'accepted', 1, ${NOW});
      INSERT INTO deliveries VALUES (1, 2, 'pending', 2, ${NOW});
    `);
    old.close();

    let store = await openPushStore({ dataDir: folder });
    expect(await store.subscriptionCount('a')).toBe(2);
    expect(await store.alertOutcomes('a')).toEqual([
      { id: 7, start: '2026-06-01T08:00Z', accepted: 1, refused: 0, pending: 1 },
    ]);
    expect(await store.claimDeliveries('w', NOW, MINUTE, 10)).toMatchObject([
      { endpoint: 'https://push.example.net/two', attempts: 2, content: { title: 'Orage' } },
    ]);
    await store.close();
    // Opened again, the file is not migrated twice; the push its last run held is due again.
    store = await openPushStore({ dataDir: folder });
    expect(await store.claimDeliveries('w', Date.now(), MINUTE, 10)).toHaveLength(1);
    await store.close();
    const peek = new Database(file, { readonly: true });
    expect(peek.prepare('SELECT version FROM schema_version').pluck().all()).toEqual([4]);
    expect(peek.pragma('journal_mode', { simple: true })).toBe('wal');
    peek.close();
    expect((await stat(file)).mode & 0o777).toBe(0o600);
  });
});

describe('the PostgreSQL store', () => {
  it('is migrated once however many processes open it at the same time', async () => {
    const database = await postgres.database();
    const stores = await Promise.all(
      [1, 2, 3, 4].map(() => openPushStore({ dataDir: folder, database })),
    );
    await stores[0]!.subscribe('a', subscription('one'));
    expect(await stores[3]!.subscriptionTotal()).toBe(1);
    for (const store of stores) await store.close();
  });

  it('takes over a database of the first schema with what it holds, and sends its pending pushes', async () => {
    const database = await postgres.database();
    const old = new pg.Client({ connectionString: database });
    await old.connect();
    await old.query(`${VERSION_TABLE}; ${POSTGRES_MIGRATIONS[0]}`);
    await old.query(`
      INSERT INTO schema_version VALUES (1);
      INSERT INTO subscriptions (tenant, endpoint, p256dh, auth, created) VALUES
        ('a', 'https://push.example.net/one', 'k1', 'a1', 0),
        ('a', 'https://push.example.net/two', 'k2', 'a2', 0);
      INSERT INTO looked VALUES ('a', 0);
      INSERT INTO alerts (tenant, alert_id, start, content, recorded, expires) VALUES ('a', 7,
        '2026-06-01T08:00Z',
        '{"id":7,"title":"Orage","text":"","level":"urgent","start":"2026-06-01T08:00Z","end":null}',
        ${NOW}, ${NOW + HOUR});
      INSERT INTO deliveries (alert, subscription, state, attempts, next_attempt) VALUES
        (1, 1, 'accepted', 1, ${NOW}), (1, 2, 'pending', 2, ${NOW});
    `);
    await old.end();

    const store = await openPushStore({ dataDir: folder, database });
    expect(await store.subscriptionCount('a')).toBe(2);
    expect(await store.alertOutcomes('a')).toEqual([
      { id: 7, start: '2026-06-01T08:00Z', accepted: 1, refused: 0, pending: 1 },
    ]);
    const [pending] = await store.claimDeliveries('w', NOW, MINUTE, 10);
    expect(pending).toMatchObject({
      endpoint: 'https://push.example.net/two',
      attempts: 2,
      content: { title: 'Orage' },
    });
    await store.recordSteps([{ delivery: pending!, step: { kind: 'refused' } }]);
    expect(await store.subscriptionCount('a')).toBe(2);
    await store.close();
    const peek = new pg.Client({ connectionString: database });
    await peek.connect();
    expect((await peek.query('SELECT version FROM schema_version')).rows).toEqual([{ version: 3 }]);
    await peek.end();
  });

  it('says which database it cannot reach without showing its password', async () => {
    const database = `postgresql://civora:s3cret@/absent?host=${postgres.folder}&password=s4cret`;
    const failure = await openPushStore({ dataDir: folder, database }).then(
      () => null,
      (error: Error) => error.message,
    );
    expect(failure).toMatch(
      /^base de données postgresql:\/\/civora:\*\*\*@\/absent\?host=.*&password=\*\*\* injoignable : /,
    );
    expect(failure).not.toMatch(/s3cret|s4cret/);
  });
});
