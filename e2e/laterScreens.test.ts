// The information pages and the site frame come in a chunk of their own, fetched when a route
// first needs it: judged here by the requests the page makes to its own origin, and by what a
// user sees and where the focus goes while that chunk is on its way.
import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { APP_ORIGIN, gate, serveDist, useBrowser, REGISTRY_URL } from './harness';
import { epinalAndNancyFollowed } from './fixtures';

const browser = useBrowser();
const CHUNK = /^\/assets\/laterScreens-[\w-]+\.js$/;

/**
 * Épinal the current authority, with its documents online; the page's requests to its own origin
 * kept (not its service worker's, which keeps every file of the build for offline use).
 */
async function followingEpinal() {
  const app = await epinalAndNancyFollowed(browser());
  const own: string[] = [];
  app.context.on('request', (request) => {
    const url = new URL(request.url());
    if (request.serviceWorker() !== null || url.origin !== APP_ORIGIN) return;
    if (url.pathname !== '/blank') own.push(url.pathname);
  });
  return { app, chunkRequests: () => own.filter((path) => CHUNK.test(path)).length };
}

const focusedHeading = (page: Page) =>
  page.evaluate(() =>
    document.activeElement?.tagName === 'H1' ? document.activeElement.textContent : null,
  );

describe('screens whose code comes when first needed', () => {
  it.each([
    ['the home screen', '', 'Épinal', 0],
    ['an information page', '#/infos-pratiques', 'Infos pratiques', 1],
    ['the site', '#/site', 'Site de Épinal', 1],
  ])(
    'are fetched at a start on %s only when it shows them',
    async (_, fragment, heading, fetched) => {
      const { app, chunkRequests } = await followingEpinal();
      const page = await app.open(fragment);
      await page.getByRole('heading', { name: heading, level: 1 }).waitFor({ state: 'attached' });
      // Past the tenant's documents and the registry refresh: nothing of the start comes later.
      await expect.poll(() => app.web.requested(REGISTRY_URL).length).toBe(1);
      expect(chunkRequests()).toBe(fetched);

      // Every other screen of the kind then comes without fetching it again.
      for (const [hash, next] of [
        ['#/demarches', 'Démarches en ligne'],
        ['#/accessibilite', 'Accessibilité'],
        ['#/site', 'Site de Épinal'],
        ['#/infos-pratiques', 'Infos pratiques'],
      ]) {
        await page.evaluate((target) => (location.hash = target), hash!);
        await expect.poll(() => focusedHeading(page)).toBe(next);
      }
      expect(chunkRequests()).toBe(1);
      await app.context.close();
    },
  );

  it('show nothing in their place while their code is on its way, then take the focus', async () => {
    const { app, chunkRequests } = await followingEpinal();
    const held = gate();
    await app.context.route(
      (url) => CHUNK.test(url.pathname),
      async (route) => {
        await held.promise;
        await serveDist(route);
      },
    );
    const page = await app.open();
    const tab = page.locator('.tabbar').getByRole('link', { name: 'Infos' });
    await tab.click();
    await expect.poll(chunkRequests).toBe(1);
    await expect.poll(() => tab.getAttribute('aria-current')).toBe('page');
    expect(await page.locator('main > *').count()).toBe(0);
    expect(await page.locator('h1').count()).toBe(0);

    held.release();
    await expect.poll(() => focusedHeading(page)).toBe('Infos pratiques');
    expect(await page.getByRole('link', { name: /^Téléphone/ }).getAttribute('href')).toBe(
      'tel:+330329685000',
    );
    await app.context.close();
  });
});
