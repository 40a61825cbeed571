// @vitest-environment node
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { manualClock, type ManualClock } from '../../testing/push/manualClock';
import type { Alert } from '@civora/documents';
import { startFanOut, type FanOut } from './fanOut';
import { openSqliteStore } from './sqliteStore';
import type { Delivery, PushStore } from './pushStore';
import { nextStep, retryAfterMs, type PushAnswer } from './retryPolicy';

const SECOND = 1000;
const HOUR = 3600 * SECOND;

const status = (code: number, retryAfter: string | null = null): PushAnswer => ({
  kind: 'answered',
  status: code,
  retryAfter,
});
const networkError: PushAnswer = { kind: 'failed', refused: false, error: new Error('ECONNRESET') };

describe('the step after an answer', () => {
  const now = Date.UTC(2026, 5, 1, 8);
  const expires = now + 24 * HOUR;

  it.each([
    [status(201), { kind: 'accepted' }],
    [status(202), { kind: 'accepted' }],
    [status(404), { kind: 'gone' }],
    [status(410), { kind: 'gone' }],
    [status(400), { kind: 'refused' }],
    [status(403), { kind: 'refused' }],
    [status(413), { kind: 'refused' }],
    [{ kind: 'failed' as const, refused: true, error: new Error('private') }, { kind: 'refused' }],
    [status(429, '120'), { kind: 'retry', at: now + 120 * SECOND }],
    [status(503, 'Mon, 01 Jun 2026 08:05:00 GMT'), { kind: 'retry', at: now + 300 * SECOND }],
    [status(429, '0'), { kind: 'retry', at: now + 10 * SECOND }],
    [status(429, '1'), { kind: 'retry', at: now + 10 * SECOND }],
    [status(503, '-5'), { kind: 'retry', at: now + 10 * SECOND }],
    [status(503, 'Mon, 01 Jun 2026 07:00:00 GMT'), { kind: 'retry', at: now + 10 * SECOND }],
    [status(429), { kind: 'retry', at: now + 10 * SECOND }],
    [status(500), { kind: 'retry', at: now + 10 * SECOND }],
    [networkError, { kind: 'retry', at: now + 10 * SECOND }],
  ])('%j on a first attempt gives %j', (answer, step) => {
    expect(nextStep(answer, 1, now, expires)).toEqual(step);
  });

  it.each([
    ['a server error', status(502)],
    ['a network failure', networkError],
    ['a 429 without Retry-After', status(429)],
    ['a 429 asking for 1 s', status(429, '1')],
    ['a 503 asking for no wait', status(503, '0')],
  ])(
    'waits longer after each failure, up to an hour, and never gives up within the alert’s time: %s',
    (_, answer) => {
      const delays = [1, 2, 3, 4, 9, 10, 20, 30, 500].map(
        (attempts) => (nextStep(answer, attempts, now, expires) as { at: number }).at - now,
      );
      expect(delays).toEqual([10, 20, 40, 80, 2560, 3600, 3600, 3600, 3600].map((s) => s * SECOND));
    },
  );

  it('waits as long as a push service asks beyond its own delay, and gives up past the alert’s time', () => {
    expect(nextStep(status(429, '120'), 9, now, expires)).toEqual({
      kind: 'retry',
      at: now + 2560 * SECOND,
    });
    expect(nextStep(status(429, '7200'), 12, now, expires)).toEqual({
      kind: 'retry',
      at: now + 7200 * SECOND,
    });
    expect(nextStep(status(429, '7200'), 1, now, now + HOUR)).toEqual({ kind: 'refused' });
    expect(nextStep(networkError, 500, now, now + HOUR)).toEqual({ kind: 'refused' });
    expect(retryAfterMs('soon', now)).toBeNull();
  });
});

describe('fanning out with retries', () => {
  let folder: string;
  let store: PushStore;
  let clock: ManualClock;
  let fanOut: FanOut;
  /** The answers still to give, by endpoint; 201 once used up. */
  let script: Map<string, PushAnswer[]>;
  let sent: { endpoint: string; at: number }[];
  /** A push service that answers only when the test says so: the answers it owes. */
  const SILENT = 'https://silent.example/';
  const silent: (() => void)[] = [];

  const alert: Alert = {
    id: 1,
    title: 'Eau',
    text: '',
    level: 'urgent',
    start: '2026-06-01',
    end: null,
  };

  beforeEach(async () => {
    folder = await mkdtemp(join(tmpdir(), 'fan-out-'));
    store = openSqliteStore(join(folder, 'store.sqlite'));
    clock = manualClock();
    script = new Map();
    sent = [];
    fanOut = startFanOut({
      store,
      clock,
      concurrency: 4,
      worker: 'test',
      leaseMs: 60_000,
      send: async (delivery: Delivery) => {
        sent.push({ endpoint: delivery.endpoint, at: clock.now() });
        if (delivery.endpoint.startsWith(SILENT)) {
          return new Promise<PushAnswer>((resolve) => silent.push(() => resolve(status(201))));
        }
        return script.get(delivery.endpoint)?.shift() ?? status(201);
      },
    });
  });
  afterEach(async () => {
    for (const answer of silent.splice(0)) answer();
    await fanOut.stop();
    await store.close();
    await rm(folder, { recursive: true, force: true });
  });

  /** Subscribes these endpoints and publishes one alert to them, kept `ttl` long. */
  async function publish(names: string[], ttl = 24 * HOUR) {
    for (const name of names) {
      await store.subscribe('a', { endpoint: name, p256dh: 'k', auth: 'a' });
    }
    await store.recordLook('a', [], clock.now(), () => 0);
    await store.recordLook('a', [alert], clock.now(), () => clock.now() + ttl);
    await fanOut.settled();
  }
  const attemptsAt = (endpoint: string) =>
    sent.filter((entry) => entry.endpoint === endpoint).map((entry) => entry.at - sent[0]!.at);
  const outcome = async () => (await store.alertOutcomes('a'))[0];

  it('comes back after the time a 429 asks, and not before', async () => {
    script.set('slow', [status(429, '120')]);
    await publish(['slow', 'fine']);
    expect(await outcome()).toMatchObject({ accepted: 1, pending: 1 });
    await clock.advance(119 * SECOND);
    expect(attemptsAt('slow')).toEqual([0]);
    await clock.advance(SECOND);
    await fanOut.settled();
    expect(attemptsAt('slow')).toEqual([0, 120 * SECOND]);
    expect(attemptsAt('fine')).toEqual([0]);
    expect(await outcome()).toMatchObject({ accepted: 2, refused: 0, pending: 0 });
  });

  /** Moves the clock from timer to timer, letting each one's work finish, up to `until`. */
  async function stepUntil(until: number) {
    for (let next = clock.nextTimer(); next !== null && next <= until; next = clock.nextTimer()) {
      await clock.advance(next - clock.now());
      await fanOut.settled();
    }
  }

  it.each(['0', '1', '-5'])(
    'keeps the push of a service shedding load with Retry-After: %s, and sends it once it recovers',
    async (retryAfter) => {
      script.set(
        'busy',
        Array.from({ length: 1000 }, () => status(429, retryAfter)),
      );
      await publish(['busy']);
      await stepUntil(clock.now() + 10 * 60 * SECOND);
      expect(attemptsAt('busy')).toEqual([0, 10, 30, 70, 150, 310].map((s) => s * SECOND));
      expect(await outcome()).toMatchObject({ accepted: 0, refused: 0, pending: 1 });
      script.delete('busy');
      await stepUntil(clock.now() + HOUR);
      expect(attemptsAt('busy')).toHaveLength(7);
      expect(await outcome()).toMatchObject({ accepted: 1, refused: 0, pending: 0 });
    },
  );

  it('gives a push service that does not answer half the slots at most, so the others go on', async () => {
    const names = [
      ...Array.from({ length: 40 }, (_, index) => `${SILENT}${index}`),
      ...Array.from({ length: 10 }, (_, index) => `https://push.example.net/${index}`),
    ];
    for (const name of names)
      await store.subscribe('a', { endpoint: name, p256dh: 'k', auth: 'a' });
    await store.recordLook('a', [], clock.now(), () => 0);
    await store.recordLook('a', [alert], clock.now(), () => clock.now() + HOUR);
    fanOut.kick();
    await vi.waitFor(async () => expect(await outcome()).toMatchObject({ accepted: 10 }), {
      timeout: 10_000,
    });
    expect(silent).toHaveLength(2);
    let mostHeld = 0;
    while ((await outcome())!.pending > 0) {
      mostHeld = Math.max(mostHeld, silent.length);
      for (const answer of silent.splice(0)) answer();
      await clock.advance(5 * SECOND);
    }
    expect(mostHeld).toBe(2);
    expect(await outcome()).toMatchObject({ accepted: 50, refused: 0, pending: 0 });
    expect(sent).toHaveLength(50);
  }, 20_000);

  it('reaches a push due after many for a service that does not answer, giving theirs back for later', async () => {
    for (let index = 0; index < 100; index += 1) {
      await store.subscribe('a', { endpoint: `${SILENT}${index}`, p256dh: 'k', auth: 'a' });
    }
    await store.subscribe('b', { endpoint: 'https://push.example.net/b', p256dh: 'k', auth: 'b' });
    for (const tenant of ['a', 'b']) await store.recordLook(tenant, [], clock.now(), () => 0);
    await store.recordLook('a', [alert], clock.now(), () => clock.now() + HOUR);
    await clock.advance(SECOND);
    await store.recordLook('b', [alert], clock.now(), () => clock.now() + HOUR);
    fanOut.kick();
    for (let pause = 0; pause < 12; pause += 1) await clock.advance(5 * SECOND);
    expect((await store.alertOutcomes('b'))[0]).toMatchObject({ accepted: 1, pending: 0 });
    // The silent service's pushes went out two at a time, each once, the rest still pending.
    expect(silent).toHaveLength(2);
    expect(sent.filter((entry) => entry.endpoint.startsWith(SILENT))).toHaveLength(2);
    expect(await outcome()).toMatchObject({ accepted: 0, pending: 100 });
  });

  it('retries server errors and network failures after growing delays', async () => {
    script.set('down', [status(500), status(503), networkError, status(502)]);
    await publish(['down']);
    while (clock.nextTimer() !== null) {
      await clock.advance(clock.nextTimer()! - clock.now());
      await fanOut.settled();
    }
    expect(attemptsAt('down')).toEqual([0, 10, 30, 70, 150].map((s) => s * SECOND));
    expect(await outcome()).toMatchObject({ accepted: 1, refused: 0, pending: 0 });
  });

  it('gives up once the next attempt would come after the alert’s time', async () => {
    script.set(
      'down',
      Array.from({ length: 10 }, () => status(500)),
    );
    await publish(['down'], 60 * SECOND);
    while (clock.nextTimer() !== null) {
      await clock.advance(clock.nextTimer()! - clock.now());
      await fanOut.settled();
    }
    // 10 s, then 20 s; the next, 40 s later, would be past the minute.
    expect(attemptsAt('down')).toEqual([0, 10, 30].map((s) => s * SECOND));
    expect(await outcome()).toMatchObject({ accepted: 0, refused: 1, pending: 0 });
  });

  it('deletes a subscription its push service no longer knows, and never pushes to it again', async () => {
    script.set('gone', [status(410)]);
    script.set('lost', [status(404)]);
    await publish(['gone', 'lost', 'kept']);
    expect(await store.subscriptionCount('a')).toBe(1);
    expect(await outcome()).toMatchObject({ accepted: 1, refused: 2, pending: 0 });
    await store.recordLook(
      'a',
      [{ ...alert, id: 2 }, alert],
      clock.now(),
      () => clock.now() + HOUR,
    );
    fanOut.kick();
    await fanOut.settled();
    expect(sent.map((entry) => entry.endpoint)).toEqual(['gone', 'lost', 'kept', 'kept']);
  });
});
