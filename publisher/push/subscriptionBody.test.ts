// @vitest-environment node
import { createECDH, randomBytes } from 'node:crypto';
import { describe, expect, it } from 'vitest';
import {
  checkEndpointHost,
  parseRequestBody,
  readSubscription,
  readUnsubscription,
  SubscriptionRefused,
} from './subscriptionBody';
import { addressAllowed, checkedLookup } from './endpointAddress';

const point = createECDH('prime256v1');
const P256DH = point.generateKeys().toString('base64url');
const AUTH = randomBytes(16).toString('base64url');
const ENDPOINT = 'https://push.example.net/send/abc';

/** The same point with its last coordinate changed: 65 bytes, not on the curve. */
function offCurve(): string {
  const bytes = Buffer.from(P256DH, 'base64url');
  bytes[64] = bytes[64]! ^ 1;
  return bytes.toString('base64url');
}

function refusal(run: () => unknown): { status: number; message: string } {
  try {
    run();
  } catch (error) {
    if (error instanceof SubscriptionRefused)
      return { status: error.status, message: error.message };
    throw error;
  }
  throw new Error('not refused');
}

const NOT_OBJECT = { status: 400, message: 'Le corps de la requête doit être un objet JSON.' };
const NOT_HTTPS = { status: 422, message: 'L’adresse « endpoint » doit être une adresse https.' };
const TOO_LONG = {
  status: 422,
  message: 'L’adresse « endpoint » dépasse 2 048 caractères : elle est refusée.',
};
const BAD_P256DH = {
  status: 422,
  message:
    'La clé « p256dh » doit être un point non compressé de la courbe P-256 (65 octets en base64url).',
};
const BAD_AUTH = {
  status: 422,
  message: 'Le secret « auth » doit faire 16 octets (en base64url).',
};

describe('subscription bodies', () => {
  const body = (fields: Record<string, unknown> = {}, keys: Record<string, unknown> = {}) => ({
    endpoint: ENDPOINT,
    keys: { p256dh: P256DH, auth: AUTH, ...keys },
    ...fields,
  });

  it('takes a browser subscription as it is posted', () => {
    expect(readSubscription(body())).toEqual({ endpoint: ENDPOINT, p256dh: P256DH, auth: AUTH });
    expect(readUnsubscription({ endpoint: ENDPOINT })).toEqual({ endpoint: ENDPOINT });
    // 2,048 characters is still taken.
    const longest = `https://push.example.net/${'a'.repeat(2048 - 25)}`;
    expect(readSubscription(body({ endpoint: longest })).endpoint).toBe(longest);
  });

  it.each([
    ['a list', [body()], NOT_OBJECT],
    ['null', null, NOT_OBJECT],
    ['a string', JSON.stringify(body()), NOT_OBJECT],
    ['no endpoint', { keys: body().keys }, NOT_HTTPS],
    ['an http endpoint', body({ endpoint: 'http://push.example.net/x' }), NOT_HTTPS],
    ['an endpoint that is no URL', body({ endpoint: 'push.example.net/x' }), NOT_HTTPS],
    ['an endpoint that is a number', body({ endpoint: 42 }), NOT_HTTPS],
    [
      'an endpoint of 2,049 characters',
      body({ endpoint: `https://push.example.net/${'a'.repeat(2049 - 25)}` }),
      TOO_LONG,
    ],
    ['no keys', { endpoint: ENDPOINT }, BAD_P256DH],
    ['a p256dh off the curve', body({}, { p256dh: offCurve() }), BAD_P256DH],
    [
      'a compressed p256dh',
      body({}, { p256dh: point.getPublicKey(undefined, 'compressed').toString('base64url') }),
      BAD_P256DH,
    ],
    ['a p256dh in standard base64', body({}, { p256dh: `${P256DH.slice(0, 85)}+/` }), BAD_P256DH],
    ['an auth of 15 bytes', body({}, { auth: randomBytes(15).toString('base64url') }), BAD_AUTH],
    ['an auth of 17 bytes', body({}, { auth: randomBytes(17).toString('base64url') }), BAD_AUTH],
    ['an auth that is a number', body({}, { auth: 16 }), BAD_AUTH],
  ])('refuses %s', (_case, value, expected) => {
    expect(refusal(() => readSubscription(value))).toEqual(expected);
  });

  it.each([
    ['not an object', 'x', NOT_OBJECT],
    ['an endpoint that is not https', { endpoint: 'ftp://push.example.net/' }, NOT_HTTPS],
  ])('refuses an unsubscription %s', (_case, value, expected) => {
    expect(refusal(() => readUnsubscription(value))).toEqual(expected);
  });

  it('refuses a body over 4 KB, or that is not JSON in UTF-8, before reading it', () => {
    expect(parseRequestBody(Buffer.from('{"endpoint":"x"}'))).toEqual({ endpoint: 'x' });
    expect(refusal(() => parseRequestBody(Buffer.alloc(4097, 0x20)))).toEqual({
      status: 413,
      message: 'La requête dépasse 4 Ko : elle est refusée.',
    });
    expect(refusal(() => parseRequestBody(Buffer.from('{"endpoint":')))).toEqual(NOT_OBJECT);
    expect(refusal(() => parseRequestBody(Buffer.from([0x22, 0xff, 0x22])))).toEqual(NOT_OBJECT);
  });
});

describe('endpoint hosts', () => {
  const PRIVATE = {
    status: 422,
    message: 'L’adresse « endpoint » mène à un réseau privé ou local : elle est refusée.',
  };
  const LITERAL = {
    status: 422,
    message: 'L’adresse « endpoint » doit nommer son service de notification, pas une adresse IP.',
  };

  async function hostRefusal(endpoint: string, allowLoopback: boolean) {
    try {
      await checkEndpointHost(endpoint, { allowLoopback });
      return null;
    } catch (error) {
      if (!(error instanceof SubscriptionRefused)) throw error;
      return { status: error.status, message: error.message };
    }
  }

  it.each([
    ['https://localhost/push', false, PRIVATE],
    ['https://localhost:8443/push', true, null],
    ['https://127.0.0.1/push', false, LITERAL],
    ['https://127.0.0.1:9/push', true, null],
    ['https://[::1]/push', true, null],
    ['https://[::1]/push', false, LITERAL],
    ['https://10.0.0.1/push', true, LITERAL],
    ['https://93.184.215.14/push', false, LITERAL],
    ['https://[::ffff:127.0.0.1]/push', true, LITERAL],
    // The URL parser reads these as 127.0.0.1.
    ['https://0x7f.1/push', false, LITERAL],
    ['https://2130706433/push', true, null],
  ])('%s, loopback allowed: %s', async (endpoint, allowLoopback, expected) => {
    expect(await hostRefusal(endpoint, allowLoopback)).toEqual(expected);
  });

  it.each([
    ['8.8.8.8', true],
    ['2001:4860:4860::8888', true],
    ['127.0.0.1', false],
    ['127.8.9.10', false],
    ['::1', false],
    ['10.1.2.3', false],
    ['172.16.0.1', false],
    ['172.31.255.255', false],
    ['172.32.0.1', true],
    ['192.168.1.1', false],
    ['169.254.169.254', false],
    ['100.64.0.1', false],
    ['0.0.0.0', false],
    ['::', false],
    ['fd12:3456::1', false],
    ['fe80::1', false],
    ['ff02::1', false],
    ['224.0.0.1', false],
    ['255.255.255.255', false],
    ['::ffff:10.0.0.1', false],
    ['::ffff:a00:1', false],
    ['::ffff:8.8.8.8', true],
    ['64:ff9b::a00:1', false],
    ['64:ff9b::8.8.8.8', true],
    ['64:ff9b:1::808:808', false],
    ['64:ff9b:1:ffff::1', false],
    ['::ffff:0:808:808', false],
    ['::ffff:0:a00:1', false],
    ['2002:a00:1::1', false],
    ['2002:808:808::1', true],
  ])('the address %s is public: %s', (address, allowed) => {
    expect(addressAllowed(address, { allowLoopback: false })).toBe(allowed);
  });

  it('lets loopback through only where allowed, and private addresses never', () => {
    expect(addressAllowed('127.0.0.1', { allowLoopback: true })).toBe(true);
    expect(addressAllowed('::ffff:127.0.0.1', { allowLoopback: true })).toBe(true);
    expect(addressAllowed('192.168.1.1', { allowLoopback: true })).toBe(false);
    expect(addressAllowed('fe80::1', { allowLoopback: true })).toBe(false);
  });

  it('checks the addresses a connection resolves, so a name turned private is not reached', async () => {
    const resolve = (allowLoopback: boolean) =>
      new Promise<{ error: NodeJS.ErrnoException | null; address: unknown }>((done) =>
        checkedLookup({ allowLoopback })('localhost', { family: 4 }, (error, address) =>
          done({ error, address }),
        ),
      );
    expect(await resolve(true)).toEqual({ error: null, address: '127.0.0.1' });
    const refused = await resolve(false);
    expect(refused.error?.code).toBe('EACCES');
  });
});
