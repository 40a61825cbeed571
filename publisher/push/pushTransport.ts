// One push to one push service: web-push encrypts the payload for the subscription (aes128gcm)
// and signs for the push service's origin (VAPID); the request itself goes out here, over one
// keep-alive agent per push service, to the address the endpoint check allowed, and with a
// bound on the time and the size of the answer, which comes from a server anyone may run.
// Subscribers choose the push services, as many as they like: the agents of those not used for
// a while are closed with their connections, and only so many are kept at all.
import { Agent, request, type RequestOptions } from 'node:https';
import { readFileSync } from 'node:fs';
import { createSecureContext, rootCertificates } from 'node:tls';
import webPush from 'web-push';
import { realClock, type Clock, type Timer } from './clock';
import { createEncryptionPool } from './encryptionPool';
import {
  checkedLookup,
  checkLiteralHost,
  EndpointRefused,
  endpointHostname,
  type EndpointPolicy,
} from './endpointAddress';
import type { PushAnswer } from './retryPolicy';
import type { SenderKeys } from './vapidKeys';

export interface PushMessage {
  endpoint: string;
  p256dh: string;
  auth: string;
  /** The JSON text the service worker reads. */
  payload: string;
  ttlSeconds: number;
  urgency: 'high' | 'normal' | 'low';
}

export interface TransportOptions {
  keys: SenderKeys;
  /** The VAPID contact (`sub`): a mailto: or https: address for the push services' operators. */
  contact: string;
  policy: EndpointPolicy;
  /** Certificate authorities (PEM) trusted besides Node's own, e.g. the local publisher's. */
  extraCa?: readonly string[];
  /** Most connections kept to one push service. */
  maxSockets?: number;
  /** Most push services whose connections are kept open while unused; 100 by default. */
  maxIdleServices?: number;
  /** Threads encrypting the pushes; one for each processor but one by default. */
  encryptionThreads?: number;
  /** Times the deadlines of each exchange; real time by default. */
  clock?: Clock;
}

export interface Transport {
  send(message: PushMessage): Promise<PushAnswer>;
  close(): void;
}

/**
 * A request not handed whole to the connection in this time (waiting for a connection, opening
 * it) is a failure the push service cannot have seen, retried later.
 */
export const SEND_TIMEOUT_MS = 30_000;
/**
 * An answer taking longer than this once the request went out is a failure, retried later; the
 * push service may have taken that push, and then gets it twice.
 */
export const ANSWER_TIMEOUT_MS = 30_000;
/** A push service's connections are closed once it has had no push for this long. */
export const IDLE_SERVICE_MS = 60_000;
const DEFAULT_MAX_IDLE_SERVICES = 100;
/** The most of an answer's body read; push services answer a few bytes. */
const MAX_ANSWER_BYTES = 64 * 1024;
/** A VAPID signature is valid 12 hours and made again after 1, never close to its end. */
const SIGNATURE_LIFE_S = 12 * 3600;
const SIGNATURE_RENEW_MS = 3600_000;

/** Refuses a contact push services would not take, before anything is sent. */
export function checkContact(contact: string): void {
  let url: URL | null;
  try {
    url = new URL(contact);
  } catch {
    url = null;
  }
  if (!url || (url.protocol !== 'mailto:' && url.protocol !== 'https:')) {
    throw new Error(
      `Le contact des services de notification doit être une adresse mailto: ou https:, pas « ${contact} ».`,
    );
  }
}

/** Node's trusted authorities, those of NODE_EXTRA_CA_CERTS included, then the extra ones. */
export function trustedAuthorities(extra: readonly string[]): string[] {
  const fromEnvironment = process.env.NODE_EXTRA_CA_CERTS;
  let environment: string[] = [];
  if (fromEnvironment) {
    try {
      environment = [readFileSync(fromEnvironment, 'utf8')];
    } catch {
      // Node itself only warns about an unreadable file at start-up.
    }
  }
  return [...rootCertificates, ...environment, ...extra];
}

/** A push service's connections, with the pushes under way on them. */
interface ServicePool {
  origin: string;
  agent: Agent;
  sending: number;
  lastUsed: number;
}

export function createTransport(options: TransportOptions): Transport {
  checkContact(options.contact);
  /** In the order they were last taken or given back, the least recently used first. */
  const pools = new Map<string, ServicePool>();
  const signatures = new Map<string, { header: string; madeAt: number }>();
  // Made once: given as a list of authorities instead, the agent would parse them all again for
  // every connection and compare them for every request.
  const secureContext = options.extraCa?.length
    ? createSecureContext({ ca: trustedAuthorities(options.extraCa) })
    : undefined;
  const lookup = checkedLookup(options.policy);
  const clock = options.clock ?? realClock;
  const encryption = createEncryptionPool(options.encryptionThreads);

  const maxIdle = options.maxIdleServices ?? DEFAULT_MAX_IDLE_SERVICES;
  /** Pools with no push under way. */
  let idle = 0;
  let sweep: Timer | null = null;

  /** Closes idle pools, the least recently used first, as long as `closing` says so. */
  const closeIdle = (closing: (pool: ServicePool) => boolean) => {
    for (const pool of pools.values()) {
      if (pool.sending > 0) continue;
      if (!closing(pool)) break;
      pool.agent.destroy();
      pools.delete(pool.origin);
      signatures.delete(pool.origin);
      idle -= 1;
    }
  };
  const sweepLater = () => {
    if (sweep !== null || idle === 0) return;
    sweep = clock.setTimer(IDLE_SERVICE_MS, () => {
      sweep = null;
      const before = clock.now() - IDLE_SERVICE_MS;
      closeIdle((pool) => pool.lastUsed <= before);
      sweepLater();
    });
  };

  const takePool = (origin: string): ServicePool => {
    let pool = pools.get(origin);
    if (pool) {
      pools.delete(origin);
      if (pool.sending === 0) idle -= 1;
    } else {
      pool = {
        origin,
        agent: new Agent({
          keepAlive: true,
          maxSockets: options.maxSockets ?? 32,
          lookup,
          secureContext,
        }),
        sending: 0,
        lastUsed: 0,
      };
    }
    pools.set(origin, pool);
    pool.sending += 1;
    return pool;
  };
  const givePool = (pool: ServicePool) => {
    pool.sending -= 1;
    pool.lastUsed = clock.now();
    pools.delete(pool.origin);
    pools.set(pool.origin, pool);
    if (pool.sending > 0) return;
    idle += 1;
    closeIdle(() => idle > maxIdle);
    sweepLater();
  };

  // One signature per push service for an hour: signing takes several times as long as
  // encrypting, and would be most of the work of a fan-out. Real time, not the sender's clock:
  // push services check it against theirs.
  const authorization = (origin: string): string => {
    const time = Date.now();
    const kept = signatures.get(origin);
    if (kept && time - kept.madeAt < SIGNATURE_RENEW_MS) return kept.header;
    const { Authorization: header } = webPush.getVapidHeaders(
      origin,
      options.contact,
      options.keys.publicKey,
      options.keys.privateKey,
      'aes128gcm',
      Math.floor(time / 1000) + SIGNATURE_LIFE_S,
    );
    signatures.set(origin, { header, madeAt: time });
    return header;
  };

  const post = (
    url: URL,
    pool: ServicePool,
    details: { headers: Record<string, string | number>; body: Buffer },
  ): Promise<PushAnswer> =>
    new Promise((resolve) => {
      // A name that now resolves to a forbidden address is refused for good; a name that does
      // not resolve at all may again.
      const failed = (error: Error) =>
        resolve({
          kind: 'failed',
          refused: error instanceof EndpointRefused && error.reason !== 'unknown',
          error,
        });
      const target: RequestOptions = {
        method: 'POST',
        hostname: endpointHostname(url.href),
        port: url.port || 443,
        path: `${url.pathname}${url.search}`,
        headers: details.headers,
        agent: pool.agent,
      };
      const outgoing = request(target, (answer) => {
        let received = 0;
        answer.on('data', (chunk: Buffer) => {
          received += chunk.length;
          if (received > MAX_ANSWER_BYTES) answer.destroy(new Error('answer too long'));
        });
        answer.on('error', failed);
        answer.on('end', () => {
          const retryAfter = answer.headers['retry-after'];
          resolve({
            kind: 'answered',
            status: answer.statusCode ?? 0,
            retryAfter: typeof retryAfter === 'string' ? retryAfter : null,
          });
        });
      });
      // Deadlines for whole stages, not only between two packets: a service trickling its
      // answer would otherwise hold a slot of the fan-out for ever. The answer's own starts once
      // the request went out: time spent waiting for a connection or opening one under load
      // must not leave a push the service did receive too little time to be answered, then be
      // taken for lost and sent again.
      let deadline = clock.setTimer(SEND_TIMEOUT_MS, () =>
        outgoing.destroy(new Error('not sent in time')),
      );
      outgoing.on('finish', () => {
        deadline.cancel();
        deadline = clock.setTimer(ANSWER_TIMEOUT_MS, () =>
          outgoing.destroy(new Error('no answer in time')),
        );
      });
      outgoing.on('close', () => deadline.cancel());
      outgoing.on('error', failed);
      outgoing.end(details.body);
    });

  return {
    async send(message) {
      let url: URL;
      try {
        url = new URL(message.endpoint);
        // A name is checked where the connection resolves it; a literal never is resolved.
        checkLiteralHost(endpointHostname(message.endpoint), options.policy);
      } catch (error) {
        // An address this push can never go to: trying again would change nothing.
        return { kind: 'failed', refused: true, error: error as Error };
      }
      const details = await encryption.requestDetails({
        subscription: {
          endpoint: message.endpoint,
          keys: { p256dh: message.p256dh, auth: message.auth },
        },
        payload: message.payload,
        options: {
          TTL: message.ttlSeconds,
          urgency: message.urgency,
          contentEncoding: 'aes128gcm',
          // No vapidDetails: the signature made above goes in as it is, not one per push.
          headers: { Authorization: authorization(url.origin) },
        },
      });
      // Keys web-push refuses would be refused again; a pool that failed may work later.
      if ('error' in details)
        return { kind: 'failed', refused: details.refused, error: details.error };
      const pool = takePool(url.origin);
      return post(url, pool, details).finally(() => givePool(pool));
    },
    close() {
      encryption.close();
      sweep?.cancel();
      sweep = null;
      for (const pool of pools.values()) pool.agent.destroy();
      pools.clear();
    },
  };
}
