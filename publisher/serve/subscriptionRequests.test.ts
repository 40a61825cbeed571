// @vitest-environment node
// The subscription addresses over real HTTP on loopback, as the web server in front reaches them.
import { createServer, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { send } from '../../testing/publisher/rawRequest';
import { answerSubscription } from './subscriptionRequests';

describe('a subscription address', () => {
  let server: Server;
  let origin: string;
  let clients: (string | null)[];

  beforeAll(async () => {
    clients = [];
    server = createServer((request, response) => {
      void answerSubscription(
        request,
        response,
        { key: 'a', kind: 'subscribe' },
        {
          async subscribe(_key, _body, client) {
            clients.push(client);
          },
          async unsubscribe() {},
        },
      );
    });
    await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
    origin = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
  });
  afterAll(async () => {
    await new Promise((resolve) => server.close(resolve));
  });

  const post = (headers: Record<string, string> = {}) =>
    send(origin, '/abonnement', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', ...headers },
      body: '{}',
    });

  it.each([
    ['no X-Forwarded-For', {}, '127.0.0.1'],
    [
      'the client as the web server in front saw it',
      { 'X-Forwarded-For': '198.51.100.7' },
      '198.51.100.7',
    ],
    [
      'what the client claimed before it',
      { 'X-Forwarded-For': '203.0.113.9, 2001:db8::7' },
      '2001:db8::7',
    ],
    ['something that is no address', { 'X-Forwarded-For': 'inconnu' }, '127.0.0.1'],
  ])('counts the client of a request with %s as %s', async (_, headers, client) => {
    clients = [];
    expect((await post(headers)).status).toBe(201);
    expect(clients).toEqual([client]);
  });
});
