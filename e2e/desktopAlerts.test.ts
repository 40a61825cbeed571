import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import {
  APP_ORIGIN,
  appContext,
  FAKE_DESKTOP_HOST,
  invoked,
  useBrowser,
  REGISTRY_URL,
  storedJson,
} from './harness';
import { alert, EPINAL, GOLBEY, publish, REGISTRY, seed, type Site } from './fixtures';

const browser = useBrowser();

const HINT = "Les alertes arrivent tant que l'application est ouverte, même réduite.";

async function notified(page: Page): Promise<unknown[]> {
  return (await invoked(page))
    .filter(([command]) => command === 'plugin:notification|notify')
    .map(([, args]) => args);
}

/** The desktop host showing `site`'s home, with `alerts` already published. */
async function desktopHome(site: Site, alerts: unknown[]) {
  const app = await appContext(browser(), undefined, { initScript: FAKE_DESKTOP_HOST });
  app.web.json(REGISTRY_URL, REGISTRY);
  publish(app.web, site, { alerts });
  await seed(app, {
    'civora.registry': REGISTRY,
    'civora.following': { followed: [site.slug], current: site.slug, declined: [] },
  });
  return app;
}

/** Subscribes from the offer card and waits until the subscription is stored. */
async function subscribe(page: Page, site: Site, seen: number[]) {
  const offer = page.getByRole('region', { name: 'Recevoir les alertes ?' });
  await offer.getByText(HINT).waitFor();
  await offer.getByRole('button', { name: 'Recevoir les alertes' }).click();
  await page.getByRole('button', { name: 'Ne plus recevoir les alertes' }).waitFor();
  expect(await storedJson(page, 'civora.watched')).toEqual({
    [site.slug]: { site: site.site, name: site.name, seen },
  });
  expect(
    await page.evaluate((key) => localStorage.getItem(key), `civora.notifications.${site.slug}`),
  ).toBe('subscribed');
}

describe('desktop alerts', () => {
  it('notifies at the next start an alert published after subscribing, and only that one', async () => {
    const water = alert(1, "Coupure d'eau");
    const app = await desktopHome(EPINAL, [water]);
    const page = await app.open();
    await subscribe(page, EPINAL, [1]);
    expect(await notified(page)).toEqual([]);

    const storm = alert(2, 'Tempête');
    publish(app.web, EPINAL, { alerts: [water, storm] });
    await page.reload();
    await expect.poll(() => notified(page)).toHaveLength(1);
    expect(await notified(page)).toEqual([
      {
        options: {
          title: 'Urgent : Tempête',
          body: 'Épinal : Détails de Tempête.',
          tag: 'epinal',
          level: 'urgent',
        },
      },
    ]);
    await expect
      .poll(() => storedJson(page, 'civora.watched'))
      .toMatchObject({
        epinal: { seen: [1, 2] },
      });
    await app.context.close();
  });

  it('notifies while the page stays open, at the five-minute tick, under the site path', async () => {
    const app = await desktopHome(GOLBEY, []);
    const page = await app.context.newPage();
    await page.clock.install();
    await page.goto(`${APP_ORIGIN}/`, { waitUntil: 'domcontentloaded' });
    await subscribe(page, GOLBEY, []);

    publish(app.web, GOLBEY, { alerts: [alert(4, 'Marché de Noël', 'information')] });
    // The clock still runs while the page starts: one interval from now is past the first tick
    // and short of the second, wherever the timer started.
    await page.clock.runFor(300_000);
    await expect
      .poll(() => notified(page))
      .toEqual([
        {
          options: {
            title: 'Marché de Noël',
            body: 'Golbey : Détails de Marché de Noël.',
            tag: 'golbey',
            level: 'information',
          },
        },
      ]);
    await app.context.close();
  });

  it('lists in the open window the alert it has just notified, and stops listing it once withdrawn', async () => {
    const water = alert(1, "Coupure d'eau");
    const app = await desktopHome(EPINAL, [water]);
    const page = await app.context.newPage();
    await page.clock.install();
    await page.goto(`${APP_ORIGIN}/`, { waitUntil: 'domcontentloaded' });
    await subscribe(page, EPINAL, [1]);
    const listed = () => page.locator('.alerts-section h3').allTextContents();
    expect(await listed()).toEqual(["Coupure d'eau"]);

    publish(app.web, EPINAL, { alerts: [water, alert(2, 'Tempête')] });
    await page.clock.runFor(300_000);
    await expect.poll(() => notified(page)).toHaveLength(1);
    expect(await listed()).toEqual(["Coupure d'eau", 'Tempête']);

    publish(app.web, EPINAL, { alerts: [alert(2, 'Tempête')] });
    await page.clock.runFor(300_000);
    await expect.poll(listed).toEqual(['Tempête']);
    expect(await notified(page)).toHaveLength(1);
    // The copy kept for offline use holds the same.
    expect(await storedJson(page, 'civora.tenant.epinal')).toMatchObject({
      alerts: [{ id: 2, title: 'Tempête' }],
    });
    await app.context.close();
  });

  it('opening a notification shows the home of the authority whose alert it was', async () => {
    const app = await desktopHome(EPINAL, []);
    publish(app.web, GOLBEY, { alerts: [alert(4, 'Marché de Noël', 'information')] });
    await seed(app, {
      'civora.following': { followed: ['epinal', 'golbey'], current: 'epinal', declined: [] },
      'civora.watched': { golbey: { site: GOLBEY.site, name: 'Golbey', seen: [] } },
    });
    const page = await app.context.newPage();
    await page.goto(`${APP_ORIGIN}/#/infos-pratiques`);
    await expect.poll(() => notified(page)).toHaveLength(1);
    await expect.poll(() => page.locator('.appbar-title').textContent()).toBe('Épinal');

    // What the desktop host does when the user opens that notification.
    await page.evaluate(() =>
      window.dispatchEvent(new CustomEvent('civora:notification-opened', { detail: 'golbey' })),
    );
    await expect.poll(() => page.locator('.appbar-title').textContent()).toBe('Golbey');
    expect(new URL(page.url()).hash).toBe('#/');
    await page.getByRole('heading', { name: 'Marché de Noël' }).waitFor();
    await app.context.close();
  });
});
