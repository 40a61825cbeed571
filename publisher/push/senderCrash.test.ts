// @vitest-environment node
import Database from 'better-sqlite3';
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startFakePushService, type FakePushService } from '../../testing/push/fakePushService';
import { startSenderProcess } from '../../testing/push/senderProcess';
import { alertItem, makeTestSite } from '../../testing/push/testSite';
import { pushStorePath, startSender, type SenderOptions } from './sender';

const SUBSCRIBERS = 2000;

/** The endpoints whose push of the only alert the store records as accepted. */
function recordedAsSent(dataDir: string): Set<string> {
  const db = new Database(pushStorePath(dataDir), { readonly: true });
  try {
    const rows = db
      .prepare(
        `SELECT s.endpoint FROM deliveries d JOIN subscriptions s ON s.id = d.subscription
         WHERE d.state = 'accepted'`,
      )
      .pluck()
      .all() as string[];
    return new Set(rows);
  } finally {
    db.close();
  }
}

describe('a sender killed in the middle of a fan-out', () => {
  let fake: FakePushService;
  let folder: string;

  beforeAll(async () => {
    fake = await startFakePushService();
    folder = await mkdtemp(join(tmpdir(), 'sender-crash-'));
  });
  afterAll(async () => {
    await fake.close();
    await rm(folder, { recursive: true, force: true });
  });

  it('loses no subscription and sends nothing twice that it recorded as sent', async () => {
    const { site, writeItems } = await makeTestSite(folder, 'mairie');
    const options: SenderOptions = {
      dataDir: join(folder, 'data'),
      sites: [site],
      contact: 'mailto:mairie@mairie.example',
      allowLoopback: true,
      extraCa: [fake.ca],
      concurrency: 16,
    };
    const subscriptions = fake.subscriptions(SUBSCRIBERS);
    const first = await startSender(options);
    for (const subscription of subscriptions) await first.subscribe('mairie', subscription.body);
    await first.stop();

    // Published while the sender is stopped; the next one to start pushes it.
    await writeItems([alertItem(1, { title: 'Orage', level: 'urgent' })]);
    fake.holdAfter(SUBSCRIBERS / 4);
    const child = await startSenderProcess(options);
    await fake.until(() => fake.held() > 0);
    await child.kill();
    fake.release();

    const sentBeforeCrash = recordedAsSent(options.dataDir);
    const receivedBeforeCrash = fake.received.length;
    expect(sentBeforeCrash.size).toBeGreaterThan(0);
    expect(sentBeforeCrash.size).toBeLessThan(SUBSCRIBERS);

    const restarted = await startSender(options);
    try {
      expect(await restarted.subscriptionCount('mairie')).toBe(SUBSCRIBERS);
      await restarted.settled();
      expect(await restarted.alertOutcomes('mairie')).toEqual([
        { id: 1, start: '2026-06-01T08:00:00Z', accepted: SUBSCRIBERS, refused: 0, pending: 0 },
      ]);
    } finally {
      await restarted.stop();
    }

    const counts = new Map<string, number>();
    for (const push of fake.received)
      counts.set(push.endpoint, (counts.get(push.endpoint) ?? 0) + 1);
    // Every subscriber got it; those recorded as sent before the crash got it exactly once.
    expect(subscriptions.filter((s) => !counts.has(s.endpoint))).toEqual([]);
    expect([...sentBeforeCrash].filter((endpoint) => counts.get(endpoint) !== 1)).toEqual([]);
    // Only those in flight when it died (answered or not) may have got it twice.
    const twice = [...counts.values()].filter((count) => count > 1).length;
    expect(twice).toBeLessThanOrEqual(receivedBeforeCrash - sentBeforeCrash.size + 16);
    expect(fake.received.every((push) => push.decryptionError === null)).toBe(true);
  }, 120_000);
});
