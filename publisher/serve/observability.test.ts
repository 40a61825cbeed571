// @vitest-environment node
import { cp, mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { send } from '../../testing/publisher/rawRequest';
import type { StoreHealth } from '../push/pushStore';
import { servePush, type PushServed } from './pushServer';

const DEMO = join(import.meta.dirname, '..', 'demo');

let root: string;
let served: PushServed;
let health: () => Promise<StoreHealth>;

beforeAll(async () => {
  root = await mkdtemp(join(tmpdir(), 'observability-'));
  await cp(DEMO, join(root, 'sites'), { recursive: true });
  served = await servePush({
    folder: join(root, 'sites'),
    host: '127.0.0.1',
    port: 0,
    dataDir: join(root, 'data'),
    observed: { health: () => health(), subscriptionTotal: async () => 7 },
    healthTimeoutMs: 200,
  });
}, 60_000);

afterAll(async () => {
  await served?.stop();
  await rm(root, { recursive: true, force: true });
});

describe('the sender’s health and counters on its listen address', () => {
  it('tells the queue’s depth and its oldest pending push', async () => {
    const oldest = Date.now() - 90_000;
    health = async () => ({ queueDepth: 3, oldestPendingAt: oldest });
    const answer = await send(served.listen, '/sante');
    expect(answer.status).toBe(200);
    expect(answer.headers['content-type']).toBe('application/json; charset=utf-8');
    expect(answer.headers['cache-control']).toBe('no-store');
    const body = JSON.parse(answer.body) as Record<string, unknown>;
    expect(body).toMatchObject({
      status: 'ok',
      database: 'reachable',
      queueDepth: 3,
      oldestPendingAt: new Date(oldest).toISOString(),
    });
    expect(body.oldestPendingAgeSeconds).toBeGreaterThanOrEqual(90);

    health = async () => ({ queueDepth: 0, oldestPendingAt: null });
    expect(JSON.parse((await send(served.listen, '/sante')).body)).toMatchObject({
      queueDepth: 0,
      oldestPendingAt: null,
      oldestPendingAgeSeconds: null,
    });
  });

  it.each([
    [
      'fails',
      () => Promise.reject(new Error('connexion à postgresql://civora:secret@db/civora refusée')),
    ],
    ['never answers', () => new Promise<StoreHealth>(() => {})],
  ])('answers 503 when the store %s, without its message', async (_name, failing) => {
    health = failing;
    const answer = await send(served.listen, '/sante');
    expect(answer.status).toBe(503);
    expect(JSON.parse(answer.body)).toEqual({
      status: 'unavailable',
      database: 'unreachable',
      error: 'La base de données ne répond pas.',
    });
  });

  it('gives the counters in the Prometheus text format', async () => {
    health = async () => ({ queueDepth: 2, oldestPendingAt: null });
    served.metrics.documentFailures.add({ site: 'en-panne' });
    const answer = await send(served.listen, '/metriques');
    expect(answer.status).toBe(200);
    expect(answer.headers['content-type']).toBe('text/plain; version=0.0.4; charset=utf-8');
    const lines = answer.body.split('\n');
    for (const line of [
      '# TYPE civora_pushes_total counter',
      '# TYPE civora_subscriptions gauge',
      'civora_subscriptions 7',
      'civora_push_queue_depth 2',
      'civora_documents_read_total 0',
      'civora_document_failures_total{site="en-panne"} 1',
    ]) {
      expect(lines).toContain(line);
    }
  });

  it('answers only GET and HEAD there, and nothing under the sites’ paths', async () => {
    health = async () => ({ queueDepth: 0, oldestPendingAt: null });
    const posted = await send(served.listen, '/sante', { method: 'POST', body: '{}' });
    expect(posted.status).toBe(405);
    expect(posted.headers.allow).toBe('GET, HEAD');
    const head = await send(served.listen, '/metriques', { method: 'HEAD' });
    expect([head.status, head.body]).toEqual([200, '']);
    for (const path of ['/app/push/sante', '/sante/', '/metriques.txt']) {
      expect((await send(served.listen, path)).status).toBe(404);
    }
  });
});

describe('without a store of its own', () => {
  it('reads the pending pushes and subscriptions of the sites it serves', async () => {
    const folder = await mkdtemp(join(tmpdir(), 'observability-own-'));
    await cp(DEMO, join(folder, 'sites'), { recursive: true });
    const own = await servePush({
      folder: join(folder, 'sites'),
      host: '127.0.0.1',
      port: 0,
      dataDir: join(folder, 'data'),
    });
    try {
      expect(JSON.parse((await send(own.listen, '/sante')).body)).toMatchObject({
        status: 'ok',
        queueDepth: 0,
      });
      expect((await send(own.listen, '/metriques')).body.split('\n')).toContain(
        'civora_subscriptions 0',
      );
    } finally {
      await own.stop();
      await rm(folder, { recursive: true, force: true });
    }
  });
});
