// Reads an authority's alerts document where it is published, on its own site, as the application
// reads it: the same address under the site, the same normaliser. The sender asks again every
// minute, so each read is conditional (If-None-Match, If-Modified-Since) and mostly answered 304.
// Sites come from a registry, which anyone may have fed: a read goes only to public addresses
// (as pushes do), ends at its deadline, and stops at a size no real document nears.
import { Agent as HttpAgent } from 'node:http';
import { Agent as HttpsAgent } from 'node:https';
import { createSecureContext } from 'node:tls';
import { ALERTS_DOCUMENT, readAlertsDocument, siteBase, type Alert } from '@civora/documents';
import { boundedGet, GetFailure, type GetAnswer, type GetBounds } from '../boundedGet';
import { decodeDocument } from '../check/documentText';
import { realClock, type Clock } from './clock';
import {
  checkedLookup,
  checkLiteralHost,
  EndpointRefused,
  endpointHostname,
  type EndpointPolicy,
} from './endpointAddress';
import { trustedAuthorities } from './pushTransport';
import { retryAfterMs } from './retryPolicy';

/** What a site last said of its document, to be asked whether it changed since. */
export interface Validators {
  etag: string | null;
  lastModified: string | null;
}

export type RemoteRead =
  | { kind: 'changed'; alerts: Alert[]; validators: Validators }
  | { kind: 'unchanged' }
  /** `reason` is a French sentence for whoever runs the sender. */
  | { kind: 'failed'; reason: string; retryAfterMs?: number };

/** Connections kept open between reads, checked at every connection as push services are. */
export interface RemoteConnections {
  policy: EndpointPolicy;
  https: HttpsAgent;
  /** Plain HTTP, to loopback only, where loopback is allowed (the tests' sites). */
  http: HttpAgent | null;
  close(): void;
}

export interface ConnectionOptions extends EndpointPolicy {
  /** Certificate authorities (PEM) trusted besides Node's own. */
  extraCa?: readonly string[];
  /** Most connections open to one host: many authorities share a hosting platform. */
  maxSocketsPerHost?: number;
}

export interface RemoteReadOptions {
  connections: RemoteConnections;
  /** The longest a whole read may take; 10 s by default. */
  timeoutMs?: number;
  /** The largest document read; 1 MiB by default. */
  maxBytes?: number;
  clock?: Clock;
}

export const READ_TIMEOUT_MS = 10_000;
/** An alerts document holds at most a hundred alerts, a few kilobytes. */
export const MAX_ALERTS_BYTES = 1024 * 1024;
/** Redirections followed, each one checked as the first address was. */
const MAX_REDIRECTS = 5;
const REDIRECTS = new Set([301, 302, 303, 307, 308]);
/** A connection left idle this long is closed: the next read of that host is a minute away. */
const IDLE_SOCKET_MS = 30_000;

export function openRemoteConnections(options: ConnectionOptions): RemoteConnections {
  const policy = { allowLoopback: options.allowLoopback };
  const lookup = checkedLookup(policy);
  const shared = {
    keepAlive: true,
    maxSockets: options.maxSocketsPerHost ?? 8,
    maxFreeSockets: options.maxSocketsPerHost ?? 8,
    timeout: IDLE_SOCKET_MS,
    scheduling: 'lifo' as const,
    lookup,
  };
  const https = new HttpsAgent({
    ...shared,
    secureContext: options.extraCa?.length
      ? createSecureContext({ ca: trustedAuthorities(options.extraCa) })
      : undefined,
  });
  const http = options.allowLoopback ? new HttpAgent(shared) : null;
  return {
    policy,
    https,
    http,
    close() {
      https.destroy();
      http?.destroy();
    },
  };
}

const LOOPBACK_NAMES = new Set(['localhost', '127.0.0.1', '::1']);

/** Why the sender may not read this address; null when it may try (its name is checked later). */
export function addressRefusal(url: URL, policy: EndpointPolicy): string | null {
  const host = endpointHostname(url.href);
  if (url.protocol === 'http:') {
    if (!policy.allowLoopback || !LOOPBACK_NAMES.has(host)) {
      return `adresse en http:// (${url.origin}) : seules les adresses https:// sont lues.`;
    }
  } else if (url.protocol !== 'https:') {
    return `adresse ${url.protocol} : seules les adresses https:// sont lues.`;
  }
  try {
    checkLiteralHost(host, policy);
  } catch {
    return `adresse IP (${host}) au lieu d’un nom : refusée.`;
  }
  return null;
}

function failureReason(error: unknown, url: URL, bounds: GetBounds): string {
  if (error instanceof GetFailure) {
    return error.reason === 'too-large'
      ? `document de plus de ${Math.round(bounds.maxBytes / 1024)} Kio : refusé.`
      : `pas de réponse complète en ${bounds.totalMs / 1000} s.`;
  }
  if (error instanceof EndpointRefused) {
    return error.reason === 'unknown'
      ? `${url.hostname} est introuvable.`
      : `${url.hostname} mène à un réseau privé ou local : refusé.`;
  }
  return `injoignable : ${(error as Error).message}.`;
}

function conditions(validators: Validators): Record<string, string> {
  const headers: Record<string, string> = { Accept: 'application/json' };
  if (validators.etag !== null) headers['If-None-Match'] = validators.etag;
  if (validators.lastModified !== null) headers['If-Modified-Since'] = validators.lastModified;
  return headers;
}

function header(answer: GetAnswer, name: string): string | null {
  const value = answer.headers[name];
  return typeof value === 'string' ? value : null;
}

export interface CheckedGet {
  connections: RemoteConnections;
  headers: Record<string, string>;
  bounds: GetBounds;
  clock?: Clock;
}

/**
 * A GET to an address the registry gave, following redirections, each address checked as the
 * first was; the answer at the end, or why there is none (a French sentence).
 */
export async function checkedGet(
  start: URL,
  { connections, headers, bounds, clock }: CheckedGet,
): Promise<GetAnswer | { failed: string }> {
  let url = start;
  for (let hop = 0; ; hop += 1) {
    const refusal = addressRefusal(url, connections.policy);
    if (refusal) return { failed: refusal };
    let answer: GetAnswer;
    try {
      answer = await boundedGet(url, {
        headers: { 'User-Agent': 'civora-publish', ...headers },
        bounds,
        agent: url.protocol === 'http:' ? connections.http! : connections.https,
        clock,
      });
    } catch (error) {
      return { failed: failureReason(error, url, bounds) };
    }
    const location = header(answer, 'location');
    if (!REDIRECTS.has(answer.status) || location === null) return answer;
    if (hop === MAX_REDIRECTS) return { failed: `plus de ${MAX_REDIRECTS} redirections.` };
    try {
      url = new URL(location, url);
    } catch {
      return { failed: `redirection vers une adresse illisible (${location}).` };
    }
  }
}

/** Reads the alerts document of a site, asking whether it changed since `validators`. */
export async function readRemoteAlerts(
  siteUrl: string,
  validators: Validators,
  options: RemoteReadOptions,
): Promise<RemoteRead> {
  let url: URL;
  try {
    url = new URL(ALERTS_DOCUMENT, siteBase(siteUrl));
  } catch {
    return { kind: 'failed', reason: `adresse de site illisible (${siteUrl}).` };
  }
  const clock = options.clock ?? realClock;
  const answer = await checkedGet(url, {
    connections: options.connections,
    headers: conditions(validators),
    bounds: {
      maxBytes: options.maxBytes ?? MAX_ALERTS_BYTES,
      totalMs: options.timeoutMs ?? READ_TIMEOUT_MS,
    },
    clock,
  });
  if ('failed' in answer) return { kind: 'failed', reason: answer.failed };
  if (answer.status === 304) return { kind: 'unchanged' };
  if (answer.status < 200 || answer.status >= 300) {
    const asked = retryAfterMs(header(answer, 'retry-after'), clock.now());
    return {
      kind: 'failed',
      reason: `statut ${answer.status}.`,
      ...(asked === null ? {} : { retryAfterMs: asked }),
    };
  }
  let document: unknown;
  try {
    document = JSON.parse(decodeDocument(answer.body).text);
  } catch {
    // Read as no alerts, it would withdraw every pending push: a broken document is a failure.
    return { kind: 'failed', reason: 'document illisible : ce n’est pas du JSON.' };
  }
  const alerts = readAlertsDocument(document);
  if (alerts === null) {
    // The page would show no alerts, but such a document is a site's mistake, not a withdrawal.
    return { kind: 'failed', reason: 'document sans liste d’alertes (« items ») : ignoré.' };
  }
  return {
    kind: 'changed',
    alerts,
    validators: { etag: header(answer, 'etag'), lastModified: header(answer, 'last-modified') },
  };
}
