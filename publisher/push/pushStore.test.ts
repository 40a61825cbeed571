// @vitest-environment node
import Database from 'better-sqlite3';
import { mkdtemp, rm, stat } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { Alert } from '@civora/documents';
import { openPushStore, type PushStore } from './pushStore';

const NOW = Date.UTC(2026, 5, 1, 8);
const HOUR = 3600_000;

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

describe('the push store', () => {
  let folder: string;
  let file: string;
  let store: PushStore;

  beforeEach(async () => {
    folder = await mkdtemp(join(tmpdir(), 'push-store-'));
    file = join(folder, 'store.sqlite');
    store = openPushStore(file);
  });
  afterEach(async () => {
    store.close();
    await rm(folder, { recursive: true, force: true });
  });

  it('replaces the keys of an endpoint subscribed again, per authority', () => {
    store.subscribe('a', subscription('one', 1));
    store.subscribe('a', subscription('one', 2));
    store.subscribe('b', subscription('one', 1));
    expect(store.subscriptionCount('a')).toBe(1);
    expect(store.subscriptionCount('b')).toBe(1);
    store.recordLook('a', [], NOW, later);
    store.recordLook('a', [alert(1)], NOW, later);
    expect(store.dueDeliveries(NOW, 10)).toMatchObject([
      {
        tenant: 'a',
        endpoint: 'https://push.example.net/one',
        p256dh: 'key-one-2',
        auth: 'auth-one-2',
      },
    ]);
  });

  it('forgets an endpoint and cancels what it had to receive; an unknown endpoint is no error', () => {
    store.subscribe('a', subscription('one'));
    store.subscribe('a', subscription('two'));
    store.recordLook('a', [], NOW, later);
    store.recordLook('a', [alert(1)], NOW, later);
    store.unsubscribe('a', 'https://push.example.net/one');
    store.unsubscribe('a', 'https://push.example.net/one');
    store.unsubscribe('a', 'https://push.example.net/never');
    store.unsubscribe('b', 'https://push.example.net/two');
    expect(store.subscriptionCount('a')).toBe(1);
    expect(store.dueDeliveries(NOW, 10).map((d) => d.endpoint)).toEqual([
      'https://push.example.net/two',
    ]);
    expect(store.alertOutcomes('a')).toEqual([
      { id: 1, start: '2026-06-01T08:00Z', accepted: 0, refused: 0, pending: 1 },
    ]);
  });

  it('counts each alert’s pushes as they settle, the latest alert first', () => {
    for (const name of ['one', 'two', 'three', 'four']) store.subscribe('a', subscription(name));
    store.recordLook('a', [], NOW, later);
    expect(store.recordLook('a', [alert(1)], NOW, later)).toBe(1);
    expect(store.recordLook('a', [alert(2), alert(1)], NOW, later)).toBe(1);
    const [first, second, third, fourth] = store.dueDeliveries(NOW, 4);
    store.accepted(first!);
    store.accepted(first!); // a second answer changes nothing
    store.refused(second!);
    store.retryAt(third!, NOW + 60_000);
    store.removeSubscription(fourth!.subscription);
    expect(store.subscriptionCount('a')).toBe(3);
    expect(store.alertOutcomes('a')).toEqual([
      // The removed subscription's push of alert 2 is refused with it.
      { id: 2, start: '2026-06-01T08:00Z', accepted: 0, refused: 1, pending: 3 },
      { id: 1, start: '2026-06-01T08:00Z', accepted: 1, refused: 2, pending: 1 },
    ]);
    expect(store.alertOutcomes('b')).toEqual([]);
    // The retried push waits for its time; the rest are due now.
    expect(store.dueDeliveries(NOW, 10)).toHaveLength(3);
    expect(store.dueDeliveries(NOW + 60_000, 10)).toHaveLength(4);
    expect(
      store
        .dueDeliveries(NOW + 60_000, 10)
        .find((d) => d.alert === third!.alert && d.subscription === third!.subscription)?.attempts,
    ).toBe(1);
  });

  it('keeps everything across a reopen, in write-ahead mode, in a file only its owner reads', async () => {
    store.subscribe('a', subscription('one'));
    store.recordLook('a', [alert(1)], NOW, later);
    store.recordLook('a', [alert(1), alert(2)], NOW, later);
    const [delivery] = store.dueDeliveries(NOW, 1);
    store.accepted(delivery!);
    store.close();

    store = openPushStore(file);
    expect(store.subscriptionCount('a')).toBe(1);
    expect(store.hasLooked('a')).toBe(true);
    expect(store.hasLooked('b')).toBe(false);
    expect(store.alertOutcomes('a')).toEqual([
      { id: 2, start: '2026-06-01T08:00Z', accepted: 1, refused: 0, pending: 0 },
      { id: 1, start: '2026-06-01T08:00Z', accepted: 0, refused: 0, pending: 0 },
    ]);
    const peek = new Database(file, { readonly: true });
    expect(peek.pragma('journal_mode', { simple: true })).toBe('wal');
    peek.close();
    expect((await stat(file)).mode & 0o777).toBe(0o600);
  });
});

describe('the record of alerts sent', () => {
  let folder: string;
  let store: PushStore;

  beforeEach(async () => {
    folder = await mkdtemp(join(tmpdir(), 'push-store-'));
    store = openPushStore(join(folder, 'store.sqlite'));
    store.subscribe('a', subscription('one'));
  });
  afterEach(async () => {
    store.close();
    await rm(folder, { recursive: true, force: true });
  });

  const pending = () =>
    store.dueDeliveries(NOW, 100).map((d) => `${d.content.id} ${d.content.start}`);

  it('records the alerts of the first look without pushing them, and pushes later ones once', () => {
    expect(store.recordLook('a', [alert(1), alert(2)], NOW, later)).toBe(0);
    expect(pending()).toEqual([]);
    expect(store.recordLook('a', [alert(3), alert(1), alert(2)], NOW, later)).toBe(1);
    expect(store.recordLook('a', [alert(3), alert(1), alert(2)], NOW, later)).toBe(0);
    expect(pending()).toEqual(['3 2026-06-01T08:00Z']);
  });

  it('takes the same id with another start for a new alert', () => {
    store.recordLook('a', [alert(1)], NOW, later);
    expect(store.recordLook('a', [alert(1, '2026-06-02T08:00Z')], NOW, later)).toBe(1);
    expect(pending()).toEqual(['1 2026-06-02T08:00Z']);
  });

  it('pushes nothing for a withdrawal, and stops pushing an alert withdrawn before all had it', () => {
    store.subscribe('a', subscription('two'));
    store.recordLook('a', [alert(1)], NOW, later);
    store.recordLook('a', [alert(2), alert(1)], NOW, later);
    store.accepted(store.dueDeliveries(NOW, 1)[0]!);
    expect(store.recordLook('a', [alert(1)], NOW, later)).toBe(0);
    expect(pending()).toEqual([]);
    expect(store.alertOutcomes('a')[0]).toEqual({
      id: 2,
      start: '2026-06-01T08:00Z',
      accepted: 1,
      refused: 0,
      pending: 0,
    });
    // Published again as it was, it is not pushed twice.
    expect(store.recordLook('a', [alert(2), alert(1)], NOW, later)).toBe(0);
  });
});
