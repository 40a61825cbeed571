// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { Metrics, senderMetrics } from './metrics';
import type { StoreHealth } from './pushStore';

describe('metrics in the Prometheus text format', () => {
  it('writes each family with its help and type, and escapes label values and help', async () => {
    const metrics = new Metrics();
    const failures = metrics.counter('demo_failures_total', 'Failures\\by "site"\nsecond line', [
      'site',
    ]);
    failures.add({ site: 'a"b\\c\nd' });
    failures.add({ site: 'plain' }, 2);
    failures.add({ site: 'plain' });
    metrics.gauge('demo_depth', 'Depth.', () => [{ value: 1.5 }]);
    expect(await metrics.render()).toBe(
      '# HELP demo_failures_total Failures\\\\by "site"\\nsecond line\n' +
        '# TYPE demo_failures_total counter\n' +
        'demo_failures_total{site="a\\"b\\\\c\\nd"} 1\n' +
        'demo_failures_total{site="plain"} 3\n' +
        '# HELP demo_depth Depth.\n' +
        '# TYPE demo_depth gauge\n' +
        'demo_depth 1.5\n',
    );
  });

  it('counts label sets past its bound under "other" instead of growing without end', async () => {
    const metrics = new Metrics();
    const counter = metrics.counter('demo_total', 'Demo.', ['service'], 2);
    for (const service of ['a', 'b', 'c', 'd', 'a']) counter.add({ service });
    expect(counter.value({ service: 'a' })).toBe(2);
    expect(counter.value({ service: 'other' })).toBe(2);
    expect(await metrics.render()).toContain('demo_total{service="other"} 2\n');
  });

  it('leaves out a gauge whose source fails, and gives the rest', async () => {
    const metrics = new Metrics();
    metrics.gauge('demo_broken', 'Broken.', () => Promise.reject(new Error('base fermée')));
    metrics.counter('demo_total', 'Demo.').add();
    expect(await metrics.render()).toBe(
      '# HELP demo_total Demo.\n# TYPE demo_total counter\ndemo_total 1\n',
    );
  });

  it('refuses a name the format does not allow', () => {
    expect(() => new Metrics().counter('civora pushes', 'x')).toThrow();
    expect(() => new Metrics().counter('ok_total', 'x', ['bad-label'])).toThrow();
  });
});

describe('the sender’s metrics', () => {
  it('counts pushes by push service origin and outcome, and reads the store when scraped', async () => {
    let health: StoreHealth = { queueDepth: 4, oldestPendingAt: 1_000 };
    const sender = senderMetrics(
      { health: async () => health, subscriptionTotal: async () => 12 },
      () => 31_000,
    );
    sender.countPush('https://fcm.googleapis.com/fcm/send/abc', { kind: 'accepted' });
    sender.countPush('https://fcm.googleapis.com/fcm/send/def', { kind: 'accepted' });
    sender.countPush('https://updates.push.services.mozilla.com/wpush/v2/x', { kind: 'retry' });
    sender.countPush('https://fcm.googleapis.com/fcm/send/ghi', { kind: 'gone' });
    sender.countPush('https://fcm.googleapis.com/fcm/send/jkl', { kind: 'refused' });
    sender.documentsRead.add();
    sender.documentsRead.add();
    sender.documentsNotModified.add();
    sender.documentFailures.add({ site: 'en-panne' });
    const text = await sender.metrics.render();
    for (const line of [
      'civora_pushes_total{service="https://fcm.googleapis.com",outcome="accepted"} 2',
      'civora_pushes_total{service="https://updates.push.services.mozilla.com",outcome="retried"} 1',
      'civora_pushes_total{service="https://fcm.googleapis.com",outcome="refused"} 2',
      'civora_subscriptions 12',
      'civora_push_queue_depth 4',
      'civora_oldest_pending_push_age_seconds 30',
      'civora_documents_read_total 2',
      'civora_documents_not_modified_total 1',
      'civora_document_failures_total{site="en-panne"} 1',
    ]) {
      expect(text.split('\n')).toContain(line);
    }
    health = { queueDepth: 0, oldestPendingAt: null };
    expect((await sender.metrics.render()).split('\n')).toContain(
      'civora_oldest_pending_push_age_seconds 0',
    );
  });
});
