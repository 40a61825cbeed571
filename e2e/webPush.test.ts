// Headless Chromium has no push service (`pushManager.subscribe` is refused there), so the
// subscription path is tested at unit level; here pushes are delivered to the worker through
// the DevTools protocol, as the push service would.
import { describe, expect, it } from 'vitest';
import type { BrowserContext, Page } from 'playwright-core';
import { APP_ORIGIN, appContext, storedJson, useBrowser, type AppContext } from './harness';
import { EPINAL, onlineWorld, REGISTRY, seed, sitePage } from './fixtures';

const browser = useBrowser();

const ALERT_PAGE = 'https://epinal.example/alertes/3';

/** What an earlier run leaves once Épinal's alerts are pushed to this browser. */
const SUBSCRIBED = {
  'civora.registry': REGISTRY,
  'civora.webpush': {
    epinal: {
      subscribeUrl: 'https://epinal.example/push/subscribe',
      unsubscribeUrl: 'https://epinal.example/push/unsubscribe',
      endpoint: 'https://push.example/1',
      origin: 'https://epinal.example',
      key: `B${'Aa0_-'.repeat(17)}Q`,
    },
  },
};

async function pushingApp(): Promise<AppContext> {
  const app = await appContext(browser());
  await app.context.grantPermissions(['notifications'], { origin: APP_ORIGIN });
  onlineWorld(app);
  sitePage(app.web, ALERT_PAGE, 'Coupure de courant');
  return app;
}

/** Delivers pushes to the page's worker as its push service would; no data gives an empty one. */
async function pushDelivery(context: BrowserContext, page: Page) {
  // `ready` already holds while the worker is still activating; a push then may be lost.
  // waitForFunction would take the promise an async predicate returns for a truthy answer.
  await expect
    .poll(() => page.evaluate(async () => (await navigator.serviceWorker.ready).active?.state))
    .toBe('activated');
  const cdp = await context.newCDPSession(page);
  const registrations: { registrationId: string; scopeURL: string }[] = [];
  cdp.on('ServiceWorker.workerRegistrationUpdated', (event) =>
    registrations.push(...event.registrations),
  );
  await cdp.send('ServiceWorker.enable');
  await expect.poll(() => registrations.some((r) => r.scopeURL === `${APP_ORIGIN}/`)).toBe(true);
  const { registrationId } = registrations.find((r) => r.scopeURL === `${APP_ORIGIN}/`)!;
  return (data?: unknown) =>
    cdp.send('ServiceWorker.deliverPushMessage', {
      origin: APP_ORIGIN,
      registrationId,
      data: data === undefined ? '' : JSON.stringify(data),
    });
}

function notifications(page: Page) {
  return page.evaluate(async () => {
    const registration = await navigator.serviceWorker.ready;
    return (await registration.getNotifications()).map(({ title, body, tag, data }) => ({
      title,
      body,
      tag,
      data: data as unknown,
    }));
  });
}

const frameSrc = (page: Page) => page.locator('iframe.site-frame').getAttribute('src');

// On a loaded machine Chromium now and then drops a push that DevTools delivers while it is
// still waking the worker; each attempt runs in a fresh browser profile.
describe('browser Web Push', { retry: 2 }, () => {
  it('shows every push as a notification, titled "Alerte" without data, one per tag', async () => {
    const app = await pushingApp();
    const page = await app.open();
    const deliver = await pushDelivery(app.context, page);

    await deliver();
    await expect
      .poll(() => notifications(page))
      .toEqual([{ title: 'Alerte', body: '', tag: '', data: { url: null } }]);

    const alert = { title: 'Urgent : Coupure', url: ALERT_PAGE, tag: 'alerte-3' };
    await deliver({ ...alert, body: 'Épinal : rue de la Gare.' });
    await deliver({ ...alert, body: 'Épinal : rue de la Gare, prolongée.' });
    await expect.poll(() => notifications(page)).toHaveLength(2);
    expect((await notifications(page))[1]).toEqual({
      title: 'Urgent : Coupure',
      body: 'Épinal : rue de la Gare, prolongée.',
      tag: 'alerte-3',
      data: { url: ALERT_PAGE },
    });
  });

  it('opens the authority at the notified page when its notification is clicked', async () => {
    const app = await pushingApp();
    await seed(app, SUBSCRIBED);
    const page = await app.open();
    await page.getByRole('heading', { name: 'Choisissez votre collectivité' }).waitFor();
    const deliver = await pushDelivery(app.context, page);
    await deliver({ title: 'Urgent : Coupure', url: ALERT_PAGE });
    await expect.poll(async () => (await notifications(page)).length).toBe(1);

    // The click is dispatched in the worker, as the browser does when the user clicks.
    const [worker] = app.context.serviceWorkers();
    await worker!.evaluate(async () => {
      const scope = self as unknown as {
        registration: ServiceWorkerRegistration;
        NotificationEvent: new (type: string, init: { notification: Notification }) => Event;
      };
      const [notification] = await scope.registration.getNotifications();
      if (!notification) throw new Error('no notification to click');
      self.dispatchEvent(new scope.NotificationEvent('notificationclick', { notification }));
    });

    await expect.poll(() => frameSrc(page)).toBe(ALERT_PAGE);
    expect(await storedJson(page, 'civora.following')).toMatchObject({
      followed: [EPINAL.slug],
      current: EPINAL.slug,
    });
    expect(await notifications(page)).toEqual([]);
  });

  it('opens the notified page when the worker started the page for it, and drops the query', async () => {
    const app = await pushingApp();
    await seed(app, SUBSCRIBED);
    const page = await app.open(`?alert=${encodeURIComponent(ALERT_PAGE)}`);
    await expect.poll(() => frameSrc(page)).toBe(ALERT_PAGE);
    expect(new URL(page.url()).search).toBe('');
    expect(await storedJson(page, 'civora.webpush')).toEqual(SUBSCRIBED['civora.webpush']);
  });
});
