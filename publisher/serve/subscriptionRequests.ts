// The subscription addresses that browsers and phones post to: a JSON body in, a status and, on
// refusal, a French sentence out. Any page may call them (the application runs on origins of its
// own), so every answer allows every origin; no credentials are involved.
import type { IncomingMessage, ServerResponse } from 'node:http';
import { isIP } from 'node:net';
import { MAX_BODY_BYTES, parseRequestBody, SubscriptionRefused } from '../push/subscriptionBody';

/** What the addresses hand their bodies to: the alert sender. */
export interface SubscriptionTaker {
  /** `client` is the address the request came from, as the web server in front saw it. */
  subscribe(key: string, body: unknown, client: string | null): Promise<void>;
  unsubscribe(key: string, body: unknown): Promise<void>;
}

export interface SubscriptionRoute {
  /** The served site the subscription is for. */
  key: string;
  kind: 'subscribe' | 'unsubscribe';
}

const CORS = {
  'Access-Control-Allow-Origin': '*',
  'Cache-Control': 'no-store',
  'X-Content-Type-Options': 'nosniff',
};

function answer(response: ServerResponse, status: number, error?: string): void {
  const headers: Record<string, string> = { ...CORS };
  if (error !== undefined) headers['Content-Type'] = 'application/json; charset=utf-8';
  // A request still sending a body past the limit is not read on: its connection ends here.
  if (status === 413) headers.Connection = 'close';
  response.writeHead(status, headers);
  response.end(error === undefined ? undefined : JSON.stringify({ error }));
}

/** The body, or a 413 refusal as soon as it is known to be too long: never held whole. */
async function readCapped(request: IncomingMessage): Promise<Buffer> {
  const tooLong = () => new SubscriptionRefused(413, 'La requête dépasse 4 Ko : elle est refusée.');
  if (Number(request.headers['content-length'] ?? 0) > MAX_BODY_BYTES) throw tooLong();
  const chunks: Buffer[] = [];
  let size = 0;
  for await (const chunk of request as AsyncIterable<Buffer>) {
    size += chunk.length;
    if (size > MAX_BODY_BYTES) throw tooLong();
    chunks.push(chunk);
  }
  return Buffer.concat(chunks);
}

/**
 * The client's address: the peer's, or, when the peer is the web server in front on this machine,
 * the address it passed on last in X-Forwarded-For (which Apache's proxy adds, and nginx with
 * `proxy_set_header X-Forwarded-For $proxy_add_x_forwarded_for`). Only a peer on loopback is
 * believed: anyone else could name whatever address suits them.
 */
export function clientAddress(request: IncomingMessage): string | null {
  const peer = request.socket.remoteAddress ?? null;
  const forwarded = request.headers['x-forwarded-for'];
  if (peer === null || !isLoopback(peer) || typeof forwarded !== 'string') return peer;
  const last = forwarded.split(',').pop()!.trim();
  return isIP(last) ? last : peer;
}

function isLoopback(address: string): boolean {
  return address === '::1' || /^(::ffff:)?127\./i.test(address);
}

function preflight(request: IncomingMessage, response: ServerResponse): void {
  const headers: Record<string, string> = {
    ...CORS,
    'Access-Control-Allow-Methods': 'POST',
    'Access-Control-Allow-Headers': 'Content-Type',
    'Access-Control-Max-Age': '86400',
  };
  // Chromium asks before a page reads a loopback address, as with the local publisher.
  if (request.headers['access-control-request-private-network'] === 'true') {
    headers['Access-Control-Allow-Private-Network'] = 'true';
  }
  response.writeHead(204, headers);
  response.end();
}

/** Answers one request to a subscription address. */
export async function answerSubscription(
  request: IncomingMessage,
  response: ServerResponse,
  route: SubscriptionRoute,
  taker: SubscriptionTaker,
): Promise<void> {
  if (request.method === 'OPTIONS') {
    preflight(request, response);
    return;
  }
  if (request.method !== 'POST') {
    response.setHeader('Allow', 'POST, OPTIONS');
    answer(response, 405, 'Seule la méthode POST est acceptée à cette adresse.');
    return;
  }
  try {
    if (!/^application\/json\s*(;|$)/i.test(request.headers['content-type'] ?? '')) {
      throw new SubscriptionRefused(415, 'Le corps de la requête doit être du JSON.');
    }
    const body = parseRequestBody(await readCapped(request));
    if (route.kind === 'subscribe') {
      await taker.subscribe(route.key, body, clientAddress(request));
      answer(response, 201);
    } else {
      await taker.unsubscribe(route.key, body);
      answer(response, 204);
    }
  } catch (error) {
    if (error instanceof SubscriptionRefused) {
      answer(response, error.status, error.message);
    } else if (!response.headersSent) {
      // The store or the name lookup failed: the page is told to try again, as any page can read.
      answer(response, 500, 'L’abonnement n’a pas pu être enregistré : réessayez plus tard.');
    } else {
      response.destroy();
    }
  }
}
