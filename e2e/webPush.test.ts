// Headless Chromium has no push service (`pushManager.subscribe` is refused there), so the
// subscription path is tested at unit level; here pushes are delivered to the worker through
// the DevTools protocol, as the push service would.
import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { APP_ORIGIN, appContext, storedJson, useBrowser, type AppContext } from './harness';
import { EPINAL, onlineWorld, REGISTRY, seed, sitePage } from './fixtures';
import { clickNotification, notifications, pushDelivery } from './pushDelivery';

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
    await clickNotification(app.context);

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
