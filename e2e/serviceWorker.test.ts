import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { APP_ORIGIN, appContext, FAKE_DESKTOP_HOST, REGISTRY_URL, useBrowser } from './harness';
import { onlineWorld } from './fixtures';

const browser = useBrowser();

/** The scope of the page's active service worker once it is ready. */
function activeWorker(page: Page): Promise<{ scope: string; script: string | undefined }> {
  return page.evaluate(async () => {
    const registration = await navigator.serviceWorker.ready;
    return { scope: registration.scope, script: registration.active?.scriptURL };
  });
}

describe('service worker', () => {
  it('registers in the browser and starts the page from its precache once offline', async () => {
    const app = await appContext(browser());
    onlineWorld(app);
    const first = await app.open();
    await first.getByRole('heading', { name: 'Choisissez votre collectivité' }).waitFor();
    expect(await activeWorker(first)).toEqual({
      scope: `${APP_ORIGIN}/`,
      script: `${APP_ORIGIN}/sw.js`,
    });
    await first.close();

    // From now on neither the page's files nor any site can be reached.
    const reached: string[] = [];
    await app.context.route('**/*', (route) => {
      reached.push(route.request().url());
      return route.abort('internetdisconnected');
    });
    const page = await app.context.newPage();
    // Any path within the scope is answered with the cached page, whose own routes then apply.
    await page.goto(`${APP_ORIGIN}/une/adresse/inconnue#/`, { waitUntil: 'domcontentloaded' });
    await page.getByRole('heading', { name: 'Choisissez votre collectivité' }).waitFor();
    expect(reached.filter((url) => url.startsWith(`${APP_ORIGIN}/`))).toEqual([]);
    expect(reached).toContain(REGISTRY_URL);
    expect(await page.evaluate(() => navigator.serviceWorker.controller?.scriptURL)).toBe(
      `${APP_ORIGIN}/sw.js`,
    );
  });

  it('is never registered inside the desktop host', async () => {
    const app = await appContext(browser(), undefined, { initScript: FAKE_DESKTOP_HOST });
    onlineWorld(app);
    const page = await app.open();
    await page.getByRole('heading', { name: 'Choisissez votre collectivité' }).waitFor();
    // Past the point where the browser build has asked for its worker.
    await page.waitForLoadState('load');
    expect(await page.evaluate(() => navigator.serviceWorker.getRegistrations())).toEqual([]);
  });
});
