import { createHash } from 'node:crypto';
import { readdir, readFile } from 'node:fs/promises';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { APP_ORIGIN, appContext, FAKE_DESKTOP_HOST, REGISTRY_URL, useBrowser } from './harness';
import { onlineWorld } from './fixtures';

const browser = useBrowser();
const DIST = join(import.meta.dirname, '..', 'dist');

describe('service worker build', () => {
  it('precaches every page file but the worker and its toolkit, revised by digest unless hashed', async () => {
    const sw = await readFile(join(DIST, 'sw.js'), 'utf8');
    const list = /precacheAndRoute\((\[.*?\])/s.exec(sw)?.[1];
    expect(list).toBeDefined();
    const entries = (Function(`return ${list}`)() as { url: string; revision: string | null }[])
      .map(({ url, revision }) => [url, revision])
      .sort();

    const files = (await readdir(DIST, { recursive: true }))
      .filter((file) => /\.(js|css|html)$/.test(file))
      .filter((file) => file !== 'sw.js' && !/^workbox-[^/]+\.js$/.test(file));
    expect(files).toEqual(
      expect.arrayContaining(['index.html', 'push-sw.js', expect.stringMatching(/^assets\//)]),
    );
    const expected = await Promise.all(
      files.map(async (file) => [
        file,
        file.startsWith('assets/')
          ? null
          : createHash('md5')
              .update(await readFile(join(DIST, file)))
              .digest('hex'),
      ]),
    );
    expect(entries).toEqual(expected.sort());
    // The worker loads the toolkit module beside it and then the push handlers.
    expect(sw).toMatch(/define\(\["\.\/workbox-[0-9a-f]+"\]/);
    expect(sw).toContain('importScripts("push-sw.js")');
    // An update waits for the old pages to close unless a SKIP_WAITING message arrives; the
    // browser does not let the test serve a changed worker to its update check, hence no
    // browser test of that path.
    expect(sw).toMatch(/"SKIP_WAITING"===\w+\.data\.type&&self\.skipWaiting\(\)/);
    expect(sw.match(/skipWaiting\(\)/g)).toHaveLength(1);
    expect(sw).not.toContain('clientsClaim');
    expect(sw).toContain('.cleanupOutdatedCaches()');
    // Every navigation gets the page, with no list of allowed or refused paths.
    expect(sw).toMatch(/\.NavigationRoute\(\w+\.createHandlerBoundToURL\("index\.html"\)\)\)/);
  });
});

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
