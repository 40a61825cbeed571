// A push service for tests, on loopback over HTTPS with its own certificate authority. It holds
// the private keys of the subscriptions the test made, so it decrypts each message it receives,
// checks its VAPID signature, records what it got, and answers as the test programmed it for
// that endpoint (201 once the program is used up).
import { mkdtemp, rm } from 'node:fs/promises';
import type { IncomingMessage, ServerResponse } from 'node:http';
import { createServer } from 'node:https';
import type { AddressInfo } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { ensureCredentials } from '../../publisher/serve/authority';
import { decryptMessage, makeReceiverKeys, type ReceiverKeys } from './messageEncryption';
import { checkVapid, type VapidCheck } from './vapidCheck';

/** A subscription made by the test: what a browser would post, and its private keys. */
export interface TestSubscription {
  endpoint: string;
  keys: ReceiverKeys;
  /** The subscription body as a browser's page posts it. */
  body: { endpoint: string; keys: { p256dh: string; auth: string } };
}

export interface ReceivedPush {
  endpoint: string;
  ttl: number | null;
  urgency: string | null;
  /** The decrypted JSON; null when not decrypted (unknown endpoint or failure). */
  payload: unknown;
  /** Why decryption failed, if it did. */
  decryptionError: string | null;
  vapid: VapidCheck;
  /** What the fake answered. */
  status: number;
}

export type ProgrammedAnswer = number | { status: number; headers?: Record<string, string> };

export interface FakePushService {
  origin: string;
  /** The certificate authority (PEM) the sender must trust to reach it. */
  ca: string;
  received: ReceivedPush[];
  /** TLS connections accepted so far. */
  connections: number;
  /** TLS connections open now. */
  openConnections: number;
  subscription(): TestSubscription;
  subscriptions(count: number): TestSubscription[];
  /** The answers, in order, to the next pushes to that endpoint. */
  program(endpoint: string, answers: ProgrammedAnswer[]): void;
  /** After `count` more answers, requests wait unanswered until `release`. */
  holdAfter(count: number): void;
  release(): void;
  /** Requests waiting unanswered. */
  held(): number;
  /** Resolves once `predicate` holds, checked after every request received or connection closed. */
  until(predicate: (service: FakePushService) => boolean, timeoutMs?: number): Promise<void>;
  close(): Promise<void>;
}

export interface FakePushOptions {
  /**
   * Answers every push 201 at once, records nothing and checks nothing (no decryption, no
   * VAPID), to measure the sender rather than the fake: `received`, `program` and `holdAfter`
   * are then unused.
   */
  bench?: boolean;
}

/** A subscription at that endpoint, with fresh keys, as a browser would make it. */
export function testSubscription(endpoint: string): TestSubscription {
  const keys = makeReceiverKeys();
  const p256dh = keys.publicKey.toString('base64url');
  const auth = keys.authSecret.toString('base64url');
  return { endpoint, keys, body: { endpoint, keys: { p256dh, auth } } };
}

function readBody(request: IncomingMessage): Promise<Buffer> {
  return new Promise((resolve, reject) => {
    const chunks: Buffer[] = [];
    request.on('data', (chunk: Buffer) => chunks.push(chunk));
    request.on('end', () => resolve(Buffer.concat(chunks)));
    request.on('error', reject);
  });
}

export async function startFakePushService(
  options: FakePushOptions = {},
): Promise<FakePushService> {
  const folder = await mkdtemp(join(tmpdir(), 'fake-push-'));
  const credentials = await ensureCredentials(folder);
  const server = createServer({ cert: credentials.cert, key: credentials.key });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  const origin = `https://127.0.0.1:${(server.address() as AddressInfo).port}`;

  const keysByPath = new Map<string, ReceiverKeys>();
  const programs = new Map<string, ProgrammedAnswer[]>();
  const waiting: (() => void)[] = [];
  const watchers = new Set<() => void>();
  let answersBeforeHold: number | null = null;
  let made = 0;

  const service: FakePushService = {
    origin,
    ca: credentials.ca,
    received: [],
    connections: 0,
    openConnections: 0,
    subscription() {
      made += 1;
      const subscription = testSubscription(`${origin}/push/${made}`);
      keysByPath.set(`/push/${made}`, subscription.keys);
      return subscription;
    },
    subscriptions: (count) => Array.from({ length: count }, () => service.subscription()),
    program(endpoint, answers) {
      programs.set(new URL(endpoint).pathname, [...answers]);
    },
    holdAfter(count) {
      answersBeforeHold = count;
    },
    release() {
      answersBeforeHold = null;
      for (const answer of waiting.splice(0)) answer();
    },
    held: () => waiting.length,
    until(predicate, timeoutMs = 30_000) {
      if (predicate(service)) return Promise.resolve();
      return new Promise((resolve, reject) => {
        const timer = setTimeout(() => {
          watchers.delete(check);
          reject(new Error(`the fake push service waited ${timeoutMs} ms in vain`));
        }, timeoutMs);
        const check = () => {
          if (!predicate(service)) return;
          clearTimeout(timer);
          watchers.delete(check);
          resolve();
        };
        watchers.add(check);
      });
    },
    async close() {
      service.release();
      await new Promise<void>((resolve) => {
        server.close(() => resolve());
        server.closeAllConnections();
      });
      await rm(folder, { recursive: true, force: true });
    },
  };

  const answer = (request: IncomingMessage, response: ServerResponse, body: Buffer) => {
    const path = request.url ?? '';
    const next = programs.get(path)?.shift() ?? 201;
    const { status, headers = {} } = typeof next === 'number' ? { status: next } : next;
    const keys = keysByPath.get(path);
    let payload: unknown = null;
    let decryptionError: string | null = null;
    try {
      if (!keys) throw new Error('unknown endpoint');
      if (request.headers['content-encoding'] !== 'aes128gcm') {
        throw new Error(`Content-Encoding ${request.headers['content-encoding']}`);
      }
      if (body.length > 4096) throw new Error(`${body.length} bytes, over 4096`);
      payload = JSON.parse(decryptMessage(body, keys).toString('utf8'));
    } catch (error) {
      decryptionError = (error as Error).message;
    }
    const ttl = request.headers.ttl;
    service.received.push({
      endpoint: `${origin}${path}`,
      ttl: typeof ttl === 'string' ? Number(ttl) : null,
      urgency: (request.headers.urgency as string | undefined) ?? null,
      payload,
      decryptionError,
      vapid: checkVapid(request.headers.authorization, origin, Date.now()),
      status,
    });
    response.writeHead(status, { 'Content-Length': '0', ...headers });
    response.end();
    for (const check of [...watchers]) check();
  };

  server.on('secureConnection', (socket) => {
    service.connections += 1;
    service.openConnections += 1;
    socket.on('close', () => {
      service.openConnections -= 1;
      for (const check of [...watchers]) check();
    });
  });
  if (options.bench) {
    server.on('request', (request: IncomingMessage, response: ServerResponse) => {
      request.resume();
      request.on('end', () => {
        response.writeHead(201, { 'Content-Length': '0' });
        response.end();
      });
    });
    return service;
  }
  server.on('request', (request: IncomingMessage, response: ServerResponse) => {
    void readBody(request).then((body) => {
      if (request.method !== 'POST') {
        response.writeHead(405).end();
        return;
      }
      if (answersBeforeHold !== null && answersBeforeHold <= 0) {
        waiting.push(() => answer(request, response, body));
        for (const check of [...watchers]) check();
        return;
      }
      if (answersBeforeHold !== null) answersBeforeHold -= 1;
      answer(request, response, body);
    });
  });
  return service;
}
