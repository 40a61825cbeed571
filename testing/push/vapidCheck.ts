// What a push service checks of a sender's VAPID signature (an `Authorization: vapid t=…, k=…`
// header), from the RFC with node:crypto alone.
import { createPublicKey, verify } from 'node:crypto';

export interface VapidClaims {
  aud?: unknown;
  exp?: unknown;
  sub?: unknown;
}

export interface VapidCheck {
  /** The application server key the header names (`k`), base64url. */
  key: string | null;
  claims: VapidClaims | null;
  /** Everything wrong with it; empty when a push service would take it. */
  problems: string[];
}

const DAY_S = 24 * 3600;

function publicKeyOf(point: Buffer) {
  return createPublicKey({
    format: 'jwk',
    key: {
      kty: 'EC',
      crv: 'P-256',
      x: point.subarray(1, 33).toString('base64url'),
      y: point.subarray(33).toString('base64url'),
    },
  });
}

/**
 * Signatures already verified: a sender signs once for many pushes, and verifying each time
 * would cost the test's push service more than the sender's encryption.
 */
const verified = new Map<string, boolean>();

function verifies(signedText: string, point: Buffer, signature: string): boolean {
  const entry = `${point.toString('base64url')} ${signedText}.${signature}`;
  const known = verified.get(entry);
  if (known !== undefined) return known;
  let signed: boolean;
  try {
    signed = verify(
      'sha256',
      Buffer.from(signedText),
      { key: publicKeyOf(point), dsaEncoding: 'ieee-p1363' },
      Buffer.from(signature, 'base64url'),
    );
  } catch {
    signed = false;
  }
  if (verified.size >= 1000) verified.clear();
  verified.set(entry, signed);
  return signed;
}

/** Checks an Authorization header as the push service at `origin` would, at time `now`. */
export function checkVapid(header: string | undefined, origin: string, now: number): VapidCheck {
  const match = /^vapid t=([\w-]+\.[\w-]+\.[\w-]+),\s*k=([\w-]+)$/.exec(header ?? '');
  if (!match) return { key: null, claims: null, problems: ['no vapid t=…, k=… header'] };
  const [, token, key] = match as unknown as [string, string, string];
  const [headerPart, claimsPart, signaturePart] = token.split('.') as [string, string, string];
  const problems: string[] = [];
  const jwtHeader = JSON.parse(Buffer.from(headerPart, 'base64url').toString()) as {
    alg?: unknown;
  };
  const claims = JSON.parse(Buffer.from(claimsPart, 'base64url').toString()) as VapidClaims;
  if (jwtHeader.alg !== 'ES256') problems.push(`alg ${String(jwtHeader.alg)}`);
  const point = Buffer.from(key, 'base64url');
  const signed = verifies(`${headerPart}.${claimsPart}`, point, signaturePart);
  if (!signed) problems.push('signature does not verify with k');
  if (claims.aud !== origin) problems.push(`aud ${String(claims.aud)}, not ${origin}`);
  const seconds = now / 1000;
  if (typeof claims.exp !== 'number' || claims.exp <= seconds || claims.exp > seconds + DAY_S) {
    problems.push(`exp ${String(claims.exp)} not within 24 h`);
  }
  if (typeof claims.sub !== 'string' || !/^(mailto|https):/.test(claims.sub)) {
    problems.push(`sub ${String(claims.sub)}`);
  }
  return { key, claims, problems };
}
