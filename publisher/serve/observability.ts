// What the people running a sender watch: its health (/sante), for a load balancer or a
// supervisor, and its counters (/metriques), for a monitoring system. Answered on the sender's
// own listen address only, which the authorities' web servers do not forward.
import { createServer, type IncomingMessage, type Server, type ServerResponse } from 'node:http';
import type { AddressInfo } from 'node:net';
import { realClock, type Clock, type Timer } from '../push/clock';
import { METRICS_CONTENT_TYPE, type Metrics, type ObservedStore } from '../push/metrics';

export const HEALTH_PATH = '/sante';
export const METRICS_PATH = '/metriques';

/** A store silent this long counts as not answering. */
export const HEALTH_TIMEOUT_MS = 5000;

const UNREACHABLE_MESSAGE = 'La base de données ne répond pas.';

export interface Observed {
  store: ObservedStore;
  metrics: Metrics;
  clock?: Clock;
  healthTimeoutMs?: number;
}

/** The store's answer, or a rejection once it has been silent for `timeoutMs`. */
async function withDeadline<T>(work: Promise<T>, timeoutMs: number, clock: Clock): Promise<T> {
  let timer: Timer | undefined;
  const silent = new Promise<never>((_resolve, reject) => {
    timer = clock.setTimer(timeoutMs, () => reject(new Error('no answer in time')));
  });
  try {
    return await Promise.race([work, silent]);
  } finally {
    timer?.cancel();
  }
}

async function healthBody(observed: Observed): Promise<{ status: number; body: unknown }> {
  const clock = observed.clock ?? realClock;
  try {
    const { queueDepth, oldestPendingAt } = await withDeadline(
      observed.store.health(),
      observed.healthTimeoutMs ?? HEALTH_TIMEOUT_MS,
      clock,
    );
    return {
      status: 200,
      body: {
        status: 'ok',
        database: 'reachable',
        queueDepth,
        oldestPendingAt: oldestPendingAt === null ? null : new Date(oldestPendingAt).toISOString(),
        oldestPendingAgeSeconds:
          oldestPendingAt === null
            ? null
            : Math.max(0, Math.round((clock.now() - oldestPendingAt) / 1000)),
      },
    };
  } catch {
    // Never the error itself: a database's message may name its address, password included.
    return {
      status: 503,
      body: { status: 'unavailable', database: 'unreachable', error: UNREACHABLE_MESSAGE },
    };
  }
}

/**
 * Answers /sante and /metriques; false for any other path, left to the caller. Only GET and HEAD
 * are answered.
 */
export function answerObservability(
  request: IncomingMessage,
  response: ServerResponse,
  path: string,
  observed: Observed,
): boolean {
  if (path !== HEALTH_PATH && path !== METRICS_PATH) return false;
  const send = (status: number, type: string, text: string) => {
    response.writeHead(status, {
      'Content-Type': type,
      'Cache-Control': 'no-store',
      'Content-Length': Buffer.byteLength(text),
    });
    response.end(request.method === 'HEAD' ? undefined : text);
  };
  if (request.method !== 'GET' && request.method !== 'HEAD') {
    response.setHeader('Allow', 'GET, HEAD');
    send(405, 'text/plain; charset=utf-8', 'Méthode non permise.\n');
    return true;
  }
  const answer =
    path === HEALTH_PATH
      ? healthBody(observed).then(({ status, body }) =>
          send(status, 'application/json; charset=utf-8', `${JSON.stringify(body)}\n`),
        )
      : observed.metrics.render().then((text) => send(200, METRICS_CONTENT_TYPE, text));
  answer.catch(() => response.destroy());
  return true;
}

/** Listens on host:port (0: any free port); gives the address as http://host:port. */
export async function listenHttp(server: Server, host: string, port: number): Promise<string> {
  await new Promise<void>((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, host, () => {
      server.off('error', reject);
      resolve();
    });
  });
  const address = server.address() as AddressInfo;
  const shownHost = address.family === 'IPv6' ? `[${address.address}]` : address.address;
  return `http://${shownHost}:${address.port}`;
}

/** Stops listening and ends the connections still open, idle or not. */
export function closeHttp(server: Server): Promise<void> {
  return new Promise<void>((resolve) => {
    server.close(() => resolve());
    server.closeAllConnections();
  });
}

/**
 * A listen address answering /sante and /metriques only: a `push worker`'s, whose counters are
 * its own process's.
 */
export async function serveObservability(
  host: string,
  port: number,
  observed: Observed,
): Promise<{ listen: string; close(): Promise<void> }> {
  const server = createServer((request, response) => {
    const path = (request.url ?? '').split(/[?#]/, 1)[0]!;
    if (answerObservability(request, response, path, observed)) return;
    response.writeHead(404, { 'Content-Type': 'text/plain; charset=utf-8' });
    response.end('Introuvable.\n');
  });
  const listen = await listenHttp(server, host, port);
  return { listen, close: () => closeHttp(server) };
}
