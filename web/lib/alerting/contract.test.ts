import { describe, expect, it } from 'vitest';
import { fakeFetch } from '../../../testing/web/fakeFetch';
import { postJson, subscriptionBody } from './contract';

describe('postJson', () => {
  it.each<[string, number | 'offline', boolean]>([
    ['204', 204, true],
    ['404', 404, false],
    ['500', 500, false],
    ['an unreachable address', 'offline', false],
  ])('gives %s as %s', async (_, answer, ok) => {
    const site = fakeFetch({ otherwise: answer });
    const body = subscriptionBody({ endpoint: 'https://push.example/1', p256dh: 'P', auth: 'A' });
    await expect(postJson(site.fetchFn, 'https://epinal.example/push', body)).resolves.toBe(ok);
    expect(site.calls).toEqual([
      {
        url: 'https://epinal.example/push',
        init: {
          method: 'POST',
          credentials: 'omit',
          headers: { 'Content-Type': 'application/json' },
          body: '{"endpoint":"https://push.example/1","keys":{"p256dh":"P","auth":"A"}}',
        },
      },
    ]);
  });
});
