// @vitest-environment node
import { mkdtemp, readdir, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  startFakePushService,
  type FakePushService,
  type TestSubscription,
} from '../../testing/push/fakePushService';
import { manualClock } from '../../testing/push/manualClock';
import { startPostgres } from '../../testing/push/postgres';
import {
  alertItem,
  makeTestSite,
  type AlertItem,
  type TestSite,
} from '../../testing/push/testSite';
import { publishAlert, withdrawAlert } from '../alerts/writer';
import { startSender, type Sender, type SenderOptions } from './sender';
import { SubscriptionRefused } from './subscriptionBody';

const SITE_URL = 'https://saint-aubin.example/';
const ICON = 'https://saint-aubin.example/logo.png';

describe('the alert sender', () => {
  let fake: FakePushService;
  let folder: string;
  let site: TestSite;
  let sender: Sender | null;

  beforeAll(async () => {
    fake = await startFakePushService();
  });
  afterAll(async () => {
    await fake.close();
  });
  beforeEach(async () => {
    folder = await mkdtemp(join(tmpdir(), 'sender-'));
    site = await makeTestSite(folder, 'saint-aubin');
    fake.received.length = 0;
    sender = null;
  });
  afterEach(async () => {
    await sender?.stop();
    await rm(folder, { recursive: true, force: true });
  });

  const options = (overrides: Partial<SenderOptions> = {}): SenderOptions => ({
    dataDir: join(folder, 'data'),
    sites: [{ ...site.site, icon: ICON }],
    contact: 'mailto:mairie@saint-aubin.example',
    allowLoopback: true,
    extraCa: [fake.ca],
    rereadMs: 60_000,
    ...overrides,
  });
  const writeItems = (items: AlertItem[]) => site.writeItems(items);
  async function start(overrides: Partial<SenderOptions> = {}): Promise<Sender> {
    sender = await startSender(options(overrides));
    return sender;
  }
  async function subscribeAll(count: number): Promise<TestSubscription[]> {
    const subscriptions = fake.subscriptions(count);
    for (const subscription of subscriptions)
      await sender!.subscribe('saint-aubin', subscription.body);
    return subscriptions;
  }
  const pushesTo = (endpoint: string) => fake.received.filter((push) => push.endpoint === endpoint);

  it('pushes a published urgent alert to each subscription, encrypted for it and signed', async () => {
    await writeItems([]);
    const end = new Date(Date.now() + 2 * 3600_000).toISOString();
    await start();
    const [subscription] = await subscribeAll(1);
    // Published as the command line and the back office do, while the sender runs.
    const published = await publishAlert(site.site.folder, {
      level: 'urgent',
      title: 'Coupure d’eau',
      text: 'Rue des Tanneurs.',
      end,
    });
    await fake.until(() => fake.received.length === 1);

    const [push] = fake.received;
    expect(push).toMatchObject({
      endpoint: subscription!.endpoint,
      urgency: 'high',
      decryptionError: null,
      payload: {
        title: 'Urgent : Coupure d’eau',
        body: 'Rue des Tanneurs.',
        url: 'https://saint-aubin.example/',
        tag: `https://saint-aubin.example/ ${published.id} ${published.start}`,
        icon: 'https://saint-aubin.example/logo.png',
      },
      vapid: { key: sender!.publicKey, problems: [] },
    });
    expect(push!.vapid.claims).toMatchObject({
      aud: fake.origin,
      sub: 'mailto:mairie@saint-aubin.example',
    });
    // Kept until the alert ends: two hours, less the moments the test took.
    expect(push!.ttl).toBeGreaterThan(2 * 3600 - 60);
    expect(push!.ttl).toBeLessThanOrEqual(2 * 3600);
    await sender!.settled();
    expect(await sender!.alertOutcomes('saint-aubin')).toEqual([
      { id: published.id, start: published.start, accepted: 1, refused: 0, pending: 0 },
    ]);
  });

  it('records the first run’s alerts as sent, then pushes what appeared while it was stopped, once', async () => {
    await writeItems([alertItem(1)]);
    await start();
    const [subscription] = await subscribeAll(1);
    await sender!.settled();
    await sender!.stop();
    expect(fake.received).toEqual([]);

    // While stopped: a new alert, and alert 1 published again by hand with a new start.
    await writeItems([
      alertItem(2, { level: 'important' }),
      alertItem(1, { start: '2026-06-02T08:00:00Z' }),
      alertItem(1),
    ]);
    await start();
    await sender!.settled();
    expect(pushesTo(subscription!.endpoint).map((push) => [push.payload, push.urgency])).toEqual([
      [expect.objectContaining({ title: 'Important : Alerte 2' }), 'normal'],
      [
        expect.objectContaining({ title: 'Alerte 1', tag: `${SITE_URL} 1 2026-06-02T08:00:00Z` }),
        'low',
      ],
    ]);
    await sender!.stop();

    // Nothing is sent again on the next start.
    await start();
    await sender!.settled();
    expect(fake.received).toHaveLength(2);
  });

  it('pushes nothing for a withdrawal', async () => {
    await writeItems([alertItem(1)]);
    await start();
    await subscribeAll(2);
    const published = await publishAlert(site.site.folder, { level: 'urgent', title: 'Orage' });
    await fake.until(() => fake.received.length === 2);
    await withdrawAlert(site.site.folder, published.id);
    await withdrawAlert(site.site.folder, 1);
    // A later alert shows that the sender has looked since the withdrawals: it must be the only
    // push after them.
    await publishAlert(site.site.folder, { level: 'information', title: 'Marché' });
    await fake.until(() => fake.received.length === 4);
    await sender!.settled();
    expect(fake.received.map((push) => (push.payload as { title: string }).title)).toEqual([
      'Urgent : Orage',
      'Urgent : Orage',
      'Marché',
      'Marché',
    ]);
  });

  it('gives each of 2,000 subscribers exactly one push', async () => {
    await writeItems([]);
    await start();
    const subscriptions = await subscribeAll(2000);
    expect(await sender!.subscriptionCount('saint-aubin')).toBe(2000);
    await writeItems([alertItem(1, { level: 'urgent' })]);
    await fake.until(() => fake.received.length >= 2000);
    await sender!.settled();
    expect(fake.received).toHaveLength(2000);
    expect(new Set(fake.received.map((push) => push.endpoint))).toEqual(
      new Set(subscriptions.map((subscription) => subscription.endpoint)),
    );
    expect(
      fake.received.every(
        (push) => push.decryptionError === null && push.vapid.problems.length === 0,
      ),
    ).toBe(true);
    expect(await sender!.alertOutcomes('saint-aubin')).toEqual([
      { id: 1, start: '2026-06-01T08:00:00Z', accepted: 2000, refused: 0, pending: 0 },
    ]);
  }, 120_000);

  it('refuses what it must not store, and checks the push service’s address again when sending', async () => {
    await writeItems([]);
    await start({ allowLoopback: false });
    const [subscription] = fake.subscriptions(1);
    const refusal = (key: string, body: unknown) =>
      sender!.subscribe(key, body).then(
        () => null,
        (error: SubscriptionRefused) => ({ status: error.status, message: error.message }),
      );
    expect(await refusal('saint-aubin', subscription!.body)).toEqual({
      status: 422,
      message:
        'L’adresse « endpoint » doit nommer son service de notification, pas une adresse IP.',
    });
    expect(await refusal('ailleurs', subscription!.body)).toEqual({
      status: 404,
      message: 'Cette collectivité n’est pas servie ici.',
    });
    expect(await sender!.subscriptionCount('saint-aubin')).toBe(0);
    await sender!.stop();

    // Taken by the local publisher, which allows loopback, then sent by a sender that does not.
    await start();
    await sender!.subscribe('saint-aubin', subscription!.body);
    await sender!.stop();
    await start({ allowLoopback: false });
    await writeItems([alertItem(1)]);
    await vi.waitFor(
      async () => expect(await sender!.alertOutcomes('saint-aubin')).toHaveLength(1),
      {
        timeout: 10_000,
      },
    );
    await sender!.settled();
    expect(await sender!.alertOutcomes('saint-aubin')).toMatchObject([
      { id: 1, accepted: 0, refused: 1 },
    ]);
    expect(fake.received).toEqual([]);
  });

  it('sends an urgent alert to a push service that answers while many subscriptions wait on one that does not', async () => {
    const silent = await startFakePushService();
    try {
      silent.holdAfter(0);
      await writeItems([]);
      await start({ concurrency: 4, extraCa: [fake.ca, silent.ca] });
      for (const subscription of silent.subscriptions(40)) {
        await sender!.subscribe('saint-aubin', subscription.body);
      }
      await subscribeAll(10);
      await publishAlert(site.site.folder, { level: 'urgent', title: 'Évacuation' });
      await fake.until(() => fake.received.length === 10, 20_000);
      await expect
        .poll(() => sender!.alertOutcomes('saint-aubin'))
        .toMatchObject([{ accepted: 10, refused: 0, pending: 40 }]);
      // Half the slots at most for the silent service: its subscribers alone wait.
      expect(silent.held()).toBe(2);
      silent.release();
      await sender!.settled();
      expect(silent.received).toHaveLength(40);
    } finally {
      silent.release();
      await sender?.stop();
      sender = null;
      await silent.close();
    }
  }, 30_000);

  it('refuses with a 429 what one client address, or all of them for a site, post past their limits', async () => {
    await writeItems([]);
    const clock = manualClock(Date.now());
    await start({ clock, limits: { perAddressPerHour: 2, perSite: 4 } });
    const posted: TestSubscription[] = [];
    const refusal = (client: string) => {
      const subscription = fake.subscription();
      posted.push(subscription);
      return sender!.subscribe('saint-aubin', subscription.body, client).then(
        () => null,
        (error: SubscriptionRefused) => ({ status: error.status, message: error.message }),
      );
    };
    const ADDRESS = {
      status: 429,
      message: 'Trop d’abonnements envoyés depuis cette adresse : réessayez dans une heure.',
    };
    const SITE = {
      status: 429,
      message:
        'Cette collectivité a atteint le nombre maximal d’abonnements : l’abonnement est refusé.',
    };
    expect(await refusal('203.0.113.5')).toBeNull();
    expect(await refusal('::ffff:203.0.113.5')).toBeNull();
    expect(await refusal('203.0.113.5')).toEqual(ADDRESS);
    // An IPv6 subscriber holds a whole /64.
    expect(await refusal('2001:db8:1:2::1')).toBeNull();
    expect(await refusal('2001:db8:1:2:ffff::9')).toBeNull();
    expect(await refusal('2001:db8:1:2::3')).toEqual(ADDRESS);
    expect(await refusal('2001:db8:1:3::1')).toEqual(SITE);
    expect(await sender!.subscriptionCount('saint-aubin')).toBe(4);
    // An hour later the address may post again, but the site is still full until one leaves.
    await clock.advance(3600_000);
    expect(await refusal('203.0.113.5')).toEqual(SITE);
    await sender!.unsubscribe('saint-aubin', { endpoint: posted[0]!.endpoint });
    // The site's count is read from the store again within a minute.
    await clock.advance(60_000);
    expect(await refusal('203.0.113.5')).toBeNull();
    expect(await sender!.subscriptionCount('saint-aubin')).toBe(4);
  });

  it('takes only the push services it is given, when given some', async () => {
    await writeItems([]);
    await start({ limits: { pushServices: ['*.push.example', 'push.example'] } });
    await expect(sender!.subscribe('saint-aubin', fake.subscription().body)).rejects.toEqual(
      new SubscriptionRefused(
        422,
        'Le service de notification de l’adresse « endpoint » n’est pas accepté par cet expéditeur.',
      ),
    );
    await sender!.stop();
    await start({ limits: { pushServices: ['push.example', '127.0.0.1'] } });
    await sender!.subscribe('saint-aubin', fake.subscription().body);
    expect(await sender!.subscriptionCount('saint-aubin')).toBe(1);
  });

  it('keeps everything in a PostgreSQL database when given one, and pushes from there', async () => {
    const postgres = await startPostgres();
    try {
      const database = await postgres.database();
      await writeItems([alertItem(1)]);
      await start({ database });
      const [subscription] = await subscribeAll(1);
      await sender!.stop();
      await writeItems([alertItem(2, { level: 'urgent' }), alertItem(1)]);
      await start({ database });
      await sender!.settled();
      expect(pushesTo(subscription!.endpoint).map((push) => push.payload)).toEqual([
        expect.objectContaining({ title: 'Urgent : Alerte 2', url: SITE_URL, icon: ICON }),
      ]);
      expect(await sender!.alertOutcomes('saint-aubin')).toMatchObject([
        { id: 2, accepted: 1, pending: 0 },
        { id: 1, accepted: 0, pending: 0 },
      ]);
      await sender!.stop();
      sender = null;
      expect(await readdir(join(folder, 'data', 'push'))).not.toContain('store.sqlite');
    } finally {
      await postgres.stop();
    }
  }, 60_000);
});
