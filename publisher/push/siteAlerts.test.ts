// @vitest-environment node
// A served site's alerts document as the sender reads it from the folder, between the states a
// redeploy or a careless tool leaves it in for a moment.
import { mkdtemp, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { startFakePushService, type FakePushService } from '../../testing/push/fakePushService';
import { manualClock } from '../../testing/push/manualClock';
import { alertItem, makeTestSite, type TestSite } from '../../testing/push/testSite';
import { startSender, type Sender } from './sender';
import { readSiteAlerts } from './siteAlerts';

let fake: FakePushService;
let folder: string;
let site: TestSite;

beforeAll(async () => {
  fake = await startFakePushService();
});
afterAll(() => fake.close());
beforeEach(async () => {
  folder = await mkdtemp(join(tmpdir(), 'site-alerts-'));
  site = await makeTestSite(folder, 'saint-aubin');
  fake.received.length = 0;
  return () => rm(folder, { recursive: true, force: true });
});

const documentFile = () => join(site.site.folder, 'app', 'alerts.json');

describe('a site’s alerts document', () => {
  it.each([
    ['missing, once looked at', null, true, null],
    ['missing, never looked at', null, false, []],
    ['an object without items', '{}', true, null],
    ['items that are no list', '{"items":"Coupure d’eau"}', true, null],
    ['items null', '{"items":null}', true, null],
    ['half-written', '{"items":[', true, null],
    ['a list of alerts', '{"items":[]}', true, []],
  ])('%s, says %j', async (_case, text, looked, alerts) => {
    if (text === null) await rm(documentFile());
    else await writeFile(documentFile(), text);
    expect(await readSiteAlerts(site.site.folder, async () => looked)).toEqual(alerts);
  });

  it('withdraws nothing while briefly missing or not a list, so that pending pushes still go', async () => {
    const clock = manualClock();
    let sender: Sender | undefined;
    const start = async () => {
      sender = await startSender({
        dataDir: join(folder, 'data'),
        sites: [site.site],
        contact: 'mailto:mairie@saint-aubin.example',
        allowLoopback: true,
        extraCa: [fake.ca],
        rereadMs: 60_000,
        clock,
      });
      return sender;
    };
    try {
      await start();
      const subscriptions = fake.subscriptions(20);
      for (const subscription of subscriptions) {
        await sender!.subscribe('saint-aubin', subscription.body);
        // The push service sheds load at first: every push is still to go.
        fake.program(subscription.endpoint, [503]);
      }
      const alert = alertItem(1, { level: 'urgent', title: 'Crue' });
      await site.writeItems([alert]);
      await fake.until(() => fake.received.length === 20);
      await sender!.settled();
      await sender!.stop();

      // A redeploy: the sender starts again meanwhile, and takes a look before it runs.
      for (const moment of [null, '{}', '{"items":"…"}']) {
        if (moment === null) await rm(documentFile());
        else await writeFile(documentFile(), moment);
        await (await start()).stop();
      }
      await site.writeItems([alert]);
      await start();
      while (fake.received.length < 40 && clock.nextTimer() !== null) {
        await clock.advance(clock.nextTimer()! - clock.now());
        await sender!.settled();
      }
      expect(await sender!.alertOutcomes('saint-aubin')).toMatchObject([
        { id: 1, accepted: 20, refused: 0, pending: 0 },
      ]);
      expect(fake.received.filter((push) => push.status === 201)).toHaveLength(20);
    } finally {
      await sender?.stop();
    }
  }, 60_000);
});
