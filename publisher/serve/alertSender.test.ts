// @vitest-environment node
// The alert sender as an authority and its subscribers meet it, end to end on loopback: the
// publisher's built bin in processes of its own, subscriptions posted to the addresses its served
// manifest names, alerts published with the command line and the back office, and a push
// service that decrypts what it receives and checks the signature.
import { readFile } from 'node:fs/promises';
import { request } from 'node:https';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { TestSubscription } from '../../testing/push/fakePushService';
import { startDemoPublisher, type DemoPublisher } from '../../testing/publisher/demoPublisher';
import { send, type RawRequest } from '../../testing/publisher/rawRequest';

const SITE = 'saint-aubin-d-orsanne';
const APP = 'https://civora.localhost';
// Processes start and pushes travel on a loaded machine: seconds, not milliseconds.
const SLOW = { timeout: 90_000 };

let demo: DemoPublisher;

const state = () => demo.state();
const origin = () => state().origins[SITE]!;
const pushService = () => demo.pushService;

const toPublisher = (target: string, options: RawRequest = {}) =>
  send(origin(), target, { ...options, ca: demo.ca });

async function servedPush(): Promise<{
  public_key: string;
  subscribe_url: string;
  unsubscribe_url: string;
}> {
  return JSON.parse((await toPublisher('/app/manifest.json')).body).push;
}

/** Posts JSON to a served address, as the application's postJson does. */
async function postJson(address: string, body: unknown, headers: Record<string, string> = {}) {
  const url = new URL(address);
  return send(url.origin, url.pathname, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', Origin: APP, ...headers },
    body: typeof body === 'string' ? body : JSON.stringify(body),
    ca: demo.ca,
  });
}

/** The status answered to a body that keeps coming, 5 KB of it so far, without an end. */
function endlessBody(address: string): Promise<number> {
  const url = new URL(address);
  return new Promise((resolve, reject) => {
    const outgoing = request(
      {
        hostname: url.hostname,
        port: url.port,
        path: url.pathname,
        method: 'POST',
        headers: { 'Content-Type': 'application/json', 'Transfer-Encoding': 'chunked' },
        ca: demo.ca,
      },
      (incoming) => {
        resolve(incoming.statusCode!);
        outgoing.destroy();
      },
    );
    outgoing.on('error', reject);
    outgoing.write(`{"endpoint":"${'a'.repeat(5000)}`);
  });
}

const publishWithCli = (title: string, level = 'urgent') =>
  demo.publish(SITE, { level, title, text: `Texte de « ${title} ».` });

interface ListedSite {
  key: string;
  subscriptions: number | null;
  alerts: {
    id: number;
    title: string;
    sent: { accepted: number; refused: number; pending: number } | null;
  }[];
}

async function backOffice(target: string, options: RawRequest = {}) {
  const office = new URL(state().backOffice);
  return send(office.origin, target, {
    ...options,
    ca: demo.ca,
    headers: { Authorization: `Bearer ${office.hash.replace('#jeton=', '')}`, ...options.headers },
  });
}

async function listedSite(): Promise<ListedSite> {
  const { sites } = JSON.parse((await backOffice('/api/sites')).body) as { sites: ListedSite[] };
  return sites.find((site) => site.key === SITE)!;
}

const pushesTo = (subscription: TestSubscription) =>
  pushService().received.filter((push) => push.endpoint === subscription.endpoint);
const titlesTo = (subscription: TestSubscription) =>
  pushesTo(subscription).map((push) => (push.payload as { title: string } | null)?.title);

beforeAll(async () => {
  demo = await startDemoPublisher();
}, 60_000);

afterAll(() => demo?.close());

describe('the local publisher’s alert sender', SLOW, () => {
  let first: TestSubscription;

  it('serves the manifest with its own key, and takes a subscription at its address after the preflight', async () => {
    const push = await servedPush();
    const onDisk = JSON.parse(
      await readFile(join(demo.folder(SITE), 'app', 'manifest.json'), 'utf8'),
    );
    expect(push).toEqual({
      public_key: state().pushKey,
      subscribe_url: `${origin()}/app/push/abonnement`,
      unsubscribe_url: `${origin()}/app/push/desabonnement`,
    });
    expect(onDisk.push.public_key).not.toBe(state().pushKey);

    const preflight = await toPublisher('/app/push/abonnement', {
      method: 'OPTIONS',
      headers: {
        Origin: APP,
        'Access-Control-Request-Method': 'POST',
        'Access-Control-Request-Headers': 'content-type',
      },
    });
    expect(preflight.status).toBe(204);
    expect(preflight.headers).toMatchObject({
      'access-control-allow-origin': '*',
      'access-control-allow-methods': 'POST',
      'access-control-allow-headers': 'Content-Type',
    });

    first = pushService().subscription();
    const subscribed = await postJson(push.subscribe_url, first.body);
    expect([subscribed.status, subscribed.headers['access-control-allow-origin']]).toEqual([
      201,
      '*',
    ]);
    // Again: its keys are replaced, and it stays one subscription.
    expect((await postJson(push.subscribe_url, first.body)).status).toBe(201);
    expect((await listedSite()).subscriptions).toBe(1);
  });

  it('pushes an urgent alert published with the command line within seconds, encrypted and signed with the served key', async () => {
    const published = await publishWithCli('Coupure d’eau rue Haute');
    await pushService().until(() => pushesTo(first).length === 1, 20_000);
    const [push] = pushesTo(first);
    expect(push).toMatchObject({
      urgency: 'high',
      decryptionError: null,
      status: 201,
      vapid: { key: state().pushKey, problems: [] },
      payload: {
        title: 'Urgent : Coupure d’eau rue Haute',
        body: 'Texte de « Coupure d’eau rue Haute ».',
        url: `${origin()}/`,
        icon: `${origin()}/logo.svg`,
      },
    });
    expect(push!.vapid.claims).toMatchObject({
      aud: pushService().origin,
      // The first served manifest with an e-mail address: the intercommunalité's.
      sub: 'mailto:accueil@valdorsanne.example',
    });
    expect(push!.ttl).toBeGreaterThan(0);
    await expect
      .poll(
        async () => (await listedSite()).alerts.find((alert) => alert.id === published.id)?.sent,
      )
      .toEqual({ accepted: 1, refused: 0, pending: 0 });
  });

  it('refuses what is not a subscription, with a status and a French sentence, and stores nothing', async () => {
    const { subscribe_url: subscribe, unsubscribe_url: unsubscribe } = await servedPush();
    const good = pushService().subscription().body;
    const cases: [string, unknown, number, string][] = [
      ['a list', '[]', 400, 'Le corps de la requête doit être un objet JSON.'],
      ['no JSON', '{"endpoint":', 400, 'Le corps de la requête doit être un objet JSON.'],
      [
        'over 4 KB',
        { ...good, padding: 'x'.repeat(4096) },
        413,
        'La requête dépasse 4 Ko : elle est refusée.',
      ],
      [
        'an http endpoint',
        { ...good, endpoint: good.endpoint.replace('https:', 'http:') },
        422,
        'L’adresse « endpoint » doit être une adresse https.',
      ],
      [
        'a long endpoint',
        { ...good, endpoint: `${good.endpoint}/${'a'.repeat(2048)}` },
        422,
        'L’adresse « endpoint » dépasse 2 048 caractères : elle est refusée.',
      ],
      [
        'a key off the curve',
        { ...good, keys: { ...good.keys, p256dh: Buffer.alloc(65, 4).toString('base64url') } },
        422,
        'La clé « p256dh » doit être un point non compressé de la courbe P-256 (65 octets en base64url).',
      ],
      [
        'a short secret',
        { ...good, keys: { ...good.keys, auth: Buffer.alloc(15).toString('base64url') } },
        422,
        'Le secret « auth » doit faire 16 octets (en base64url).',
      ],
      [
        'an endpoint on a private network',
        { ...good, endpoint: 'https://10.1.2.3/push/1' },
        422,
        'L’adresse « endpoint » doit nommer son service de notification, pas une adresse IP.',
      ],
    ];
    for (const [, body, status, error] of cases) {
      const answer = await postJson(subscribe, body);
      expect({
        body,
        status: answer.status,
        cors: answer.headers['access-control-allow-origin'],
        error: JSON.parse(answer.body).error,
      }).toEqual({ body, status, cors: '*', error });
    }
    // A body that never ends is refused once past 4 KB, not waited for.
    expect(await endlessBody(subscribe)).toBe(413);
    const notJson = await postJson(subscribe, good, { 'Content-Type': 'text/plain' });
    expect([notJson.status, JSON.parse(notJson.body)]).toEqual([
      415,
      { error: 'Le corps de la requête doit être du JSON.' },
    ]);
    const read = await toPublisher('/app/push/abonnement');
    expect([read.status, read.headers.allow]).toEqual([405, 'POST, OPTIONS']);
    expect((await listedSite()).subscriptions).toBe(1);

    // Forgetting an endpoint nobody subscribed is no error.
    expect((await postJson(unsubscribe, { endpoint: good.endpoint })).status).toBe(204);
    expect((await listedSite()).subscriptions).toBe(1);
  });

  it('pushes what the back office publishes, and shows where each push stands', async () => {
    const published = await backOffice(`/api/sites/${SITE}/alerts`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({
        level: 'information',
        title: 'Marché de Noël',
        text: 'Place de la mairie.',
      }),
    });
    expect(published.status).toBe(201);
    const { id } = JSON.parse(published.body).alert as { id: number };
    await pushService().until(() => titlesTo(first).includes('Marché de Noël'), 20_000);
    expect(pushesTo(first).at(-1)).toMatchObject({
      urgency: 'low',
      payload: { body: 'Place de la mairie.' },
    });
    await expect
      .poll(async () => (await listedSite()).alerts.find((alert) => alert.id === id)?.sent)
      .toEqual({ accepted: 1, refused: 0, pending: 0 });
    // The alerts that were there when the sender first looked were never pushed.
    const listed = await listedSite();
    expect(listed.alerts.filter((alert) => alert.id <= 2).map((alert) => alert.sent)).toEqual([
      { accepted: 0, refused: 0, pending: 0 },
      { accepted: 0, refused: 0, pending: 0 },
    ]);
  });

  it('deletes a subscription its push service says is gone, and retries once after a 429', async () => {
    const { subscribe_url: subscribe } = await servedPush();
    const gone = pushService().subscription();
    const busy = pushService().subscription();
    pushService().program(gone.endpoint, [410]);
    pushService().program(busy.endpoint, [{ status: 429, headers: { 'Retry-After': '1' } }]);
    for (const subscription of [gone, busy]) {
      expect((await postJson(subscribe, subscription.body)).status).toBe(201);
    }
    expect((await listedSite()).subscriptions).toBe(3);

    const { id } = await publishWithCli('Inondation place du Marché');
    await pushService().until(
      () => pushesTo(busy).length === 2 && pushesTo(first).length === 3,
      30_000,
    );
    expect(pushesTo(gone).map((push) => push.status)).toEqual([410]);
    expect(pushesTo(busy).map((push) => push.status)).toEqual([429, 201]);
    expect(new Set(pushesTo(busy).map((push) => JSON.stringify(push.payload))).size).toBe(1);
    await expect
      .poll(async () => {
        const site = await listedSite();
        return [site.subscriptions, site.alerts.find((alert) => alert.id === id)?.sent];
      })
      .toEqual([2, { accepted: 2, refused: 1, pending: 0 }]);
  });

  it('sends nothing again after a restart, and pushes what was published while it was stopped', async () => {
    expect(await demo.stop()).toBe(0);
    const before = pushService().received.length;
    await publishWithCli('Publiée pendant l’arrêt', 'important');
    await demo.restart();
    await pushService().until(
      () => titlesTo(first).includes('Important : Publiée pendant l’arrêt'),
      20_000,
    );
    await publishWithCli('Publiée après le redémarrage');
    // Both subscriptions left get it, the other one's push possibly just after the first's.
    await pushService().until(
      (service) =>
        service.received
          .slice(before)
          .filter(
            (push) =>
              (push.payload as { title?: string } | null)?.title ===
              'Urgent : Publiée après le redémarrage',
          ).length === 2,
      20_000,
    );
    // Each of the two subscriptions left got each new alert once, and nothing else.
    expect(
      pushService()
        .received.slice(before)
        .map((push) => push.payload && (push.payload as { title: string }).title)
        .sort(),
    ).toEqual([
      'Important : Publiée pendant l’arrêt',
      'Important : Publiée pendant l’arrêt',
      'Urgent : Publiée après le redémarrage',
      'Urgent : Publiée après le redémarrage',
    ]);
    expect(titlesTo(first)).toEqual([
      'Urgent : Coupure d’eau rue Haute',
      'Marché de Noël',
      'Urgent : Inondation place du Marché',
      'Important : Publiée pendant l’arrêt',
      'Urgent : Publiée après le redémarrage',
    ]);
  });
});
