import { describe, expect, it } from 'vitest';
import { postJson, subscriptionBody } from './contract';

describe('postJson', () => {
  it.each<[string, number | 'offline', boolean]>([
    ['204', 204, true],
    ['404', 404, false],
    ['500', 500, false],
    ['an unreachable address', 'offline', false],
  ])('gives %s as %s', async (_, answer, ok) => {
    const sent: [string, RequestInit | undefined][] = [];
    const fetchFn = (async (input: RequestInfo | URL, init?: RequestInit) => {
      sent.push([String(input), init]);
      if (answer === 'offline') throw new TypeError('Failed to fetch');
      return { ok: answer >= 200 && answer < 300, status: answer } as Response;
    }) as typeof fetch;
    const body = subscriptionBody({ endpoint: 'https://push.example/1', p256dh: 'P', auth: 'A' });
    await expect(postJson(fetchFn, 'https://epinal.example/push', body)).resolves.toBe(ok);
    expect(sent).toEqual([
      [
        'https://epinal.example/push',
        {
          method: 'POST',
          credentials: 'omit',
          headers: { 'Content-Type': 'application/json' },
          body: '{"endpoint":"https://push.example/1","keys":{"p256dh":"P","auth":"A"}}',
        },
      ],
    ]);
  });
});
