// The bodies that browsers and phones post to an authority's subscribe and unsubscribe
// addresses. Anything refused is refused whole, with a status and a French sentence, and
// nothing of it is stored.
import { createPublicKey } from 'node:crypto';
import { isPlainObject } from '@civora/documents';
import { checkHost, EndpointRefused, type EndpointPolicy } from './endpointAddress';

export interface Subscription {
  endpoint: string;
  /** The subscription's P-256 public key, base64url, as the Push API gives it. */
  p256dh: string;
  /** Its authentication secret, base64url. */
  auth: string;
}

/** The largest request body taken, in bytes; the HTTP layer answers 413 past it. */
export const MAX_BODY_BYTES = 4096;
/** The longest endpoint taken, in characters. */
export const MAX_ENDPOINT_LENGTH = 2048;

export class SubscriptionRefused extends Error {
  constructor(
    readonly status: number,
    message: string,
  ) {
    super(message);
  }
}

const BASE64URL = /^[A-Za-z0-9_-]*={0,2}$/;

function bytesOf(value: unknown): Buffer | null {
  return typeof value === 'string' && BASE64URL.test(value)
    ? Buffer.from(value, 'base64url')
    : null;
}

function isCurvePoint(bytes: Buffer): boolean {
  if (bytes.length !== 65 || bytes[0] !== 0x04) return false;
  try {
    // Node refuses a point that is not on the curve: a key nobody can encrypt to.
    createPublicKey({
      format: 'jwk',
      key: {
        kty: 'EC',
        crv: 'P-256',
        x: bytes.subarray(1, 33).toString('base64url'),
        y: bytes.subarray(33).toString('base64url'),
      },
    });
    return true;
  } catch {
    return false;
  }
}

/** The JSON value of a request body, refused when too long, not UTF-8 or not JSON. */
export function parseRequestBody(body: Buffer): unknown {
  if (body.length > MAX_BODY_BYTES) {
    throw new SubscriptionRefused(413, 'La requête dépasse 4 Ko : elle est refusée.');
  }
  try {
    return JSON.parse(new TextDecoder('utf-8', { fatal: true }).decode(body)) as unknown;
  } catch {
    throw new SubscriptionRefused(400, 'Le corps de la requête doit être un objet JSON.');
  }
}

function readObject(body: unknown): Record<string, unknown> {
  if (!isPlainObject(body)) {
    throw new SubscriptionRefused(400, 'Le corps de la requête doit être un objet JSON.');
  }
  return body;
}

function readEndpoint(value: unknown): string {
  let url: URL | null;
  try {
    url = typeof value === 'string' ? new URL(value) : null;
  } catch {
    url = null;
  }
  if (!url || url.protocol !== 'https:') {
    throw new SubscriptionRefused(422, 'L’adresse « endpoint » doit être une adresse https.');
  }
  if ((value as string).length > MAX_ENDPOINT_LENGTH) {
    throw new SubscriptionRefused(
      422,
      'L’adresse « endpoint » dépasse 2 048 caractères : elle est refusée.',
    );
  }
  return value as string;
}

export function readSubscription(body: unknown): Subscription {
  const fields = readObject(body);
  const endpoint = readEndpoint(fields.endpoint);
  const keys = isPlainObject(fields.keys) ? fields.keys : {};
  const p256dh = bytesOf(keys.p256dh);
  if (!p256dh || !isCurvePoint(p256dh)) {
    throw new SubscriptionRefused(
      422,
      'La clé « p256dh » doit être un point non compressé de la courbe P-256 (65 octets en ' +
        'base64url).',
    );
  }
  if (bytesOf(keys.auth)?.length !== 16) {
    throw new SubscriptionRefused(422, 'Le secret « auth » doit faire 16 octets (en base64url).');
  }
  return { endpoint, p256dh: keys.p256dh as string, auth: keys.auth as string };
}

export function readUnsubscription(body: unknown): { endpoint: string } {
  return { endpoint: readEndpoint(readObject(body).endpoint) };
}

/**
 * Refuses an endpoint whose host is an IP literal or resolves to an address that is not public
 * (loopback too, unless the policy allows it), as a 422 with a French sentence.
 */
export async function checkEndpointHost(endpoint: string, policy: EndpointPolicy): Promise<void> {
  try {
    await checkHost(endpoint, policy);
  } catch (error) {
    if (error instanceof EndpointRefused) throw new SubscriptionRefused(422, error.message);
    throw error;
  }
}
