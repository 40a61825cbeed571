// The alert sender and the browser build together: the publisher's built bin serves the demo
// and pushes an alert published with the command line to a push service on loopback, which
// decrypts it; Chromium's worker then receives exactly that payload (through the DevTools
// protocol, as the push service would hand it over), shows it, and opening it shows the
// authority. The page reads the publisher's sites for real, through the browser's routing.
import type { Page, Route } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { TestSubscription } from '../testing/push/fakePushService';
import { startDemoPublisher, type DemoPublisher } from '../testing/publisher/demoPublisher';
import { send } from '../testing/publisher/rawRequest';
import { seed } from './fixtures';
import { APP_ORIGIN, appContext, REGISTRY_URL, storedJson, useBrowser } from './harness';
import { clickNotification, notifications, pushDelivery } from './pushDelivery';

const browser = useBrowser();
const SLUG = 'saint-aubin-d-orsanne';

let demo: DemoPublisher;
let subscription: TestSubscription;

const state = () => demo.state();

beforeAll(async () => {
  demo = await startDemoPublisher();
  const { ca } = demo;
  // The subscription a browser with a push service would post to the served manifest's address.
  const manifest = await send(state().origins[SLUG]!, '/app/manifest.json', { ca });
  const { subscribe_url: subscribeUrl } = JSON.parse(manifest.body).push as {
    subscribe_url: string;
  };
  subscription = demo.pushService.subscription();
  const subscribed = await send(new URL(subscribeUrl).origin, new URL(subscribeUrl).pathname, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', Origin: APP_ORIGIN },
    body: JSON.stringify(subscription.body),
    ca,
  });
  expect(subscribed.status).toBe(201);
}, 60_000);

afterAll(() => demo?.close());

/** Answers the page's requests to the publisher's origins with the publisher's own answers. */
async function fromPublisher(route: Route): Promise<void> {
  const url = new URL(route.request().url());
  try {
    const answer = await send(url.origin, `${url.pathname}${url.search}`, { ca: demo.ca });
    const headers = Object.fromEntries(
      Object.entries(answer.headers).flatMap(([name, value]) =>
        typeof value === 'string' ? [[name, value]] : [],
      ),
    );
    await route.fulfill({ status: answer.status, headers, body: answer.body });
  } catch {
    // The publisher or the page is closing at the end of the test.
    await route.abort('connectionrefused').catch(() => {});
  }
}

const frameSrc = (page: Page) => page.locator('iframe.site-frame').getAttribute('src');

// On a loaded machine Chromium now and then drops a push that DevTools delivers while it is
// still waking the worker; each attempt runs in a fresh browser profile.
describe('an alert pushed by the publisher', { retry: 2 }, () => {
  it('reaches the worker as the sender encrypted it, is shown, and opens the authority', async () => {
    const siteUrl = state().sites[SLUG]!;
    const origin = state().origins[SLUG]!;
    const app = await appContext(browser());
    await app.context.grantPermissions(['notifications'], { origin: APP_ORIGIN });
    const registry = await send(new URL(state().registry!).origin, '/app/registry.json', {
      ca: demo.ca,
    });
    app.web.json(REGISTRY_URL, JSON.parse(registry.body));
    const served = new Set(Object.values(state().origins));
    await app.context.route((url) => served.has(url.origin), fromPublisher);
    // What the subscription left in this browser, as the strategy stores it.
    await seed(app, {
      'civora.webpush': {
        [SLUG]: {
          subscribeUrl: `${origin}/app/push/abonnement`,
          unsubscribeUrl: `${origin}/app/push/desabonnement`,
          endpoint: subscription.endpoint,
          origin,
          key: state().pushKey,
        },
      },
    });
    const page = await app.open();
    await page.getByRole('heading', { name: 'Choisissez votre collectivité' }).waitFor();
    const deliver = await pushDelivery(app.context, page);

    const { pushService } = demo;
    const before = pushService.received.length;
    await demo.publish(SLUG, {
      level: 'urgent',
      title: 'Coupure d’eau',
      text: 'Rue des Tanneurs, jusqu’à 18 h.',
    });
    await pushService.until((service) => service.received.length > before, 20_000);
    const pushed = pushService.received.at(-1)!;
    expect(pushed).toMatchObject({ decryptionError: null, urgency: 'high' });
    await deliver(pushed.payload);

    await expect
      .poll(() => notifications(page))
      .toEqual([
        {
          title: 'Urgent : Coupure d’eau',
          body: 'Rue des Tanneurs, jusqu’à 18 h.',
          tag: (pushed.payload as { tag: string }).tag,
          data: { url: siteUrl },
        },
      ]);

    await clickNotification(app.context);
    await expect.poll(() => frameSrc(page)).toBe(siteUrl);
    expect(await storedJson(page, 'civora.following')).toMatchObject({
      followed: [SLUG],
      current: SLUG,
    });
    await page.getByRole('heading', { name: "Site de Saint-Aubin-d'Orsanne" }).waitFor();
    await app.context.close();
  });

  it('is counted in the back office: the subscriptions, and the pushes accepted', async () => {
    const context = await browser().newContext({ locale: 'fr-FR', ignoreHTTPSErrors: true });
    const page = await context.newPage();
    await page.goto(state().backOffice);
    await page.getByLabel('Collectivité').selectOption({ label: "Saint-Aubin-d'Orsanne" });
    await expect
      .poll(() => page.locator('#abonnements').textContent())
      .toBe('1 abonnement aux notifications de cette collectivité.');
    const alert = (title: string) => page.getByRole('listitem').filter({ hasText: title });
    await expect
      .poll(() => alert('Coupure d’eau').locator('.envois').textContent())
      .toBe('Notifications : 1 acceptée, 0 refusée, 0 en attente.');
    // Those that were there when the sender first looked were never pushed.
    expect(await alert("Coupure d'eau rue des Tanneurs").locator('.envois').textContent()).toBe(
      'Aucune notification envoyée pour cette alerte.',
    );
    // A site without a push block says nothing of notifications.
    await page.getByLabel('Collectivité').selectOption({ label: 'Montclar-sur-Orsanne' });
    await expect.poll(() => page.locator('#abonnements').isHidden()).toBe(true);
    expect(await page.locator('.envois').count()).toBe(0);
    await context.close();
  });
});
