// @vitest-environment node
import { afterEach, describe, expect, it } from 'vitest';
import { decryptMessage, makeReceiverKeys } from '../../testing/push/messageEncryption';
import { createEncryptionPool, type EncryptionPool } from './encryptionPool';

function job(index: number, keys = makeReceiverKeys()) {
  return {
    keys,
    job: {
      subscription: {
        endpoint: `https://push.example.net/${index}`,
        keys: {
          p256dh: keys.publicKey.toString('base64url'),
          auth: keys.authSecret.toString('base64url'),
        },
      },
      payload: JSON.stringify({ title: `Urgent : alerte ${index}` }),
      options: {
        TTL: 600,
        urgency: 'high' as const,
        contentEncoding: 'aes128gcm' as const,
        headers: { Authorization: 'vapid t=signature, k=key' },
      },
    },
  };
}

describe('the encryption threads', () => {
  let pool: EncryptionPool;
  afterEach(() => pool.close());

  it('encrypt each push of a turn for its own subscriber, whichever thread takes it', async () => {
    pool = createEncryptionPool(2);
    // Two turns, so that both threads get work.
    const first = Array.from({ length: 20 }, (_, index) => job(index));
    const firstResults = first.map(({ job }) => pool.requestDetails(job));
    await new Promise((resolve) => setImmediate(resolve));
    const second = Array.from({ length: 20 }, (_, index) => job(20 + index));
    const results = await Promise.all([
      ...firstResults,
      ...second.map(({ job }) => pool.requestDetails(job)),
    ]);
    results.forEach((result, index) => {
      if ('error' in result) throw result.error;
      expect(result.headers).toMatchObject({
        TTL: 600,
        Urgency: 'high',
        'Content-Encoding': 'aes128gcm',
        Authorization: 'vapid t=signature, k=key',
      });
      const plain = decryptMessage(result.body, [...first, ...second][index]!.keys);
      expect(JSON.parse(plain.toString('utf8'))).toEqual({ title: `Urgent : alerte ${index}` });
    });
  });

  it('give keys web-push refuses as refused for good, and a stopped pool as worth another try', async () => {
    pool = createEncryptionPool(1);
    const bad = job(1).job;
    const refused = await pool.requestDetails({
      ...bad,
      subscription: { ...bad.subscription, keys: { ...bad.subscription.keys, p256dh: 'AAAA' } },
    });
    expect(refused).toMatchObject({ refused: true });
    const inFlight = pool.requestDetails(job(2).job);
    pool.close();
    expect(await inFlight).toMatchObject({ refused: false });
    expect(await pool.requestDetails(job(3).job)).toMatchObject({ refused: false });
  });
});
