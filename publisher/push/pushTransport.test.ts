// @vitest-environment node
// The deadlines of one push, on a clock moved by hand against a push service on loopback: a push
// that waited for a connection still gets its full time to be answered once it went out, and one
// that never went out fails without reaching the service. The connections kept to push services
// are closed once unused, and kept to only so many services.
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import webPush from 'web-push';
import { startFakePushService, type FakePushService } from '../../testing/push/fakePushService';
import { manualClock, type ManualClock } from '../../testing/push/manualClock';
import { createTransport, type PushMessage, type Transport } from './pushTransport';

describe('a push transport’s deadlines', () => {
  let fake: FakePushService;
  let clock: ManualClock;
  let transport: Transport;

  beforeAll(async () => {
    fake = await startFakePushService();
  });
  afterAll(async () => {
    await fake.close();
  });
  afterEach(() => {
    fake.release();
    transport.close();
  });

  /** Two pushes over one connection: the second waits until the first is answered. */
  const sendTwo = () => {
    fake.received.length = 0;
    clock = manualClock();
    transport = createTransport({
      keys: webPush.generateVAPIDKeys(),
      contact: 'mailto:mairie@mairie.example',
      policy: { allowLoopback: true },
      extraCa: [fake.ca],
      maxSockets: 1,
      encryptionThreads: 1,
      clock,
    });
    const message = (): PushMessage => {
      const { body } = fake.subscription();
      return { ...body, ...body.keys, payload: '{}', ttlSeconds: 60, urgency: 'high' };
    };
    const [first, second] = [message(), message()];
    return {
      first: transport.send(first),
      second: transport.send(second),
      endpoints: [first.endpoint, second.endpoint],
    };
  };
  const received = () => fake.received.map((push) => push.endpoint);

  it('gives a push that waited for its connection the whole answer time once it went out', async () => {
    fake.holdAfter(0);
    const { first, second, endpoints } = sendTwo();
    await fake.until(() => fake.held() === 1);
    await clock.advance(29_000);
    // The first is answered just in time; the second goes out on the connection it frees.
    fake.release();
    fake.holdAfter(0);
    await expect(first).resolves.toMatchObject({ kind: 'answered', status: 201 });
    await fake.until(() => fake.held() === 1);
    await new Promise((resolve) => setImmediate(resolve));
    await clock.advance(2000);
    fake.release();
    await expect(second).resolves.toMatchObject({ kind: 'answered', status: 201 });
    expect(received()).toEqual(endpoints);
  });

  it('fails a push that never went out, and the service never gets it', async () => {
    fake.holdAfter(0);
    const { first, second, endpoints } = sendTwo();
    await fake.until(() => fake.held() === 1);
    await clock.advance(31_000);
    await expect(first).resolves.toMatchObject({
      kind: 'failed',
      refused: false,
      error: { message: 'no answer in time' },
    });
    await expect(second).resolves.toMatchObject({
      kind: 'failed',
      refused: false,
      error: { message: 'not sent in time' },
    });
    fake.release();
    expect(fake.held()).toBe(0);
    expect(received()).toEqual([endpoints[0]]);
  });
});

describe('the connections kept to push services', () => {
  let services: FakePushService[];

  beforeAll(async () => {
    services = await Promise.all([1, 2, 3, 4].map(() => startFakePushService()));
  });
  afterAll(async () => {
    for (const service of services) await service.close();
  });

  it('keeps those of the services used last, up to the most kept, and none unused for a minute', async () => {
    const clock = manualClock();
    const transport = createTransport({
      keys: webPush.generateVAPIDKeys(),
      contact: 'mailto:mairie@mairie.example',
      policy: { allowLoopback: true },
      extraCa: services.map((service) => service.ca),
      maxIdleServices: 2,
      encryptionThreads: 1,
      clock,
    });
    const push = (service: FakePushService) => {
      const { body } = service.subscription();
      return transport.send({
        ...body,
        ...body.keys,
        payload: '{}',
        ttlSeconds: 60,
        urgency: 'high',
      });
    };
    const openAre = (counts: number[]) =>
      Promise.all(
        services.map((service, index) =>
          service.until(() => service.openConnections === counts[index]),
        ),
      );
    try {
      for (const service of services) {
        await expect(push(service)).resolves.toMatchObject({ kind: 'answered', status: 201 });
      }
      await openAre([0, 0, 1, 1]);
      // A service kept is pushed to over the connection it has.
      await expect(push(services[3]!)).resolves.toMatchObject({ status: 201 });
      expect(services.map((service) => service.connections)).toEqual([1, 1, 1, 1]);
      await clock.advance(59_000);
      await openAre([0, 0, 1, 1]);
      await clock.advance(1000);
      await openAre([0, 0, 0, 0]);
    } finally {
      transport.close();
    }
  });
});
