// The browser build's service worker, judged by what it does in Chromium: the page's files
// served from its cache offline, every navigation answered with the page, and a new build's
// worker taking over as the page expects. The page is served for real on a loopback port, where
// the worker's own requests (its update check among them) reach a server the test watches.
import { execFile } from 'node:child_process';
import { mkdtemp, readdir, readFile, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import {
  appContext,
  DIST,
  FAKE_DESKTOP_HOST,
  REGISTRY_URL,
  serveBuilt,
  useBrowser,
  type AppContext,
  type LoopbackHost,
} from './harness';
import { onlineWorld } from './fixtures';

const browser = useBrowser();
const ROOT = join(import.meta.dirname, '..');

/** The built files the page itself is made of: what must start it offline. */
async function pageFiles(folder: string): Promise<string[]> {
  return (await readdir(folder, { recursive: true }))
    .filter((file) => /\.(js|css|html)$/.test(file))
    .filter((file) => file !== 'sw.js' && !/^workbox-[^/]+\.js$/.test(file))
    .sort();
}

/** The name of the page's script in a built folder's index.html: which build a page runs. */
async function scriptOf(folder: string): Promise<string> {
  const html = await readFile(join(folder, 'index.html'), 'utf8');
  return /<script[^>]*\ssrc="\/(assets\/[^"]+\.js)"/.exec(html)![1]!;
}

const runningScript = (page: Page) =>
  page.evaluate(
    () => new URL(document.querySelector<HTMLScriptElement>('script[type=module]')!.src).pathname,
  );

/** The state of the page's registration: its active, waiting and installing workers. */
function workers(page: Page): Promise<string> {
  return page.evaluate(async () => {
    const registration = await navigator.serviceWorker.ready;
    const { active, waiting, installing } = registration;
    return [active, waiting, installing].map((worker) => worker?.state ?? '-').join(' ');
  });
}

/** Resolves once the page's worker has finished activating. */
async function workerActive(page: Page): Promise<void> {
  // `ready` already holds while the worker is still activating.
  await expect.poll(() => workers(page)).toBe('activated - -');
}

/** The answer the page gets for `path` through its worker, or the failure's name. */
function fetched(page: Page, path: string): Promise<string> {
  return page.evaluate(
    (p) =>
      fetch(p).then(
        (response) => (response.ok ? response.text() : `HTTP ${response.status}`),
        (error: Error) => error.name,
      ),
    path,
  );
}

/**
 * Records when the page's registration call has settled: from then on the page watches its
 * registration for updates.
 */
const REGISTRATION_OBSERVER = `
  const register = ServiceWorkerContainer.prototype.register;
  ServiceWorkerContainer.prototype.register = function (...args) {
    return register.apply(this, args).then((registration) => {
      window.__registered = true;
      return registration;
    });
  };`;

const hosts: LoopbackHost[] = [];
afterEach(async () => {
  await Promise.all(hosts.splice(0).map((host) => host.stop()));
});

/** The page's files served for real until the test ends or stops them. */
async function served(folder: string): Promise<LoopbackHost> {
  const host = await serveBuilt(folder);
  hosts.push(host);
  return host;
}

/** A profile whose worker is installed from `host`, with no page of it open any more. */
async function installed(host: LoopbackHost): Promise<AppContext> {
  const app = await appContext(browser(), undefined, { host, initScript: REGISTRATION_OBSERVER });
  onlineWorld(app);
  const first = await app.open();
  await first.getByRole('heading', { name: 'Choisissez votre collectivité' }).waitFor();
  await workerActive(first);
  expect(
    await first.evaluate(async () => {
      const registration = await navigator.serviceWorker.ready;
      return { scope: registration.scope, script: registration.active?.scriptURL };
    }),
  ).toEqual({ scope: `${host.origin}/`, script: `${host.origin}/sw.js` });
  await first.close();
  return app;
}

describe('service worker', () => {
  it('answers every page file from its cache offline, and leaves itself and its toolkit to the network', async () => {
    const host = await served(DIST);
    const app = await installed(host);
    await host.stop();
    // Only a page opened once the worker is active is answered by it.
    const page = await app.open();
    await page.getByRole('heading', { name: 'Choisissez votre collectivité' }).waitFor();
    const files = await pageFiles(DIST);
    expect(files).toEqual(
      expect.arrayContaining(['index.html', 'push-sw.js', expect.stringMatching(/^assets\//)]),
    );
    for (const file of files) {
      expect(await fetched(page, `/${file}`), file).toBe(await readFile(join(DIST, file), 'utf8'));
    }
    // An update check must always reach the worker and its toolkit as published.
    const toolkit = (await readdir(DIST)).filter((file) => /^workbox-[^/]+\.js$/.test(file));
    expect(toolkit).toHaveLength(1);
    for (const file of ['sw.js', ...toolkit]) {
      expect(await fetched(page, `/${file}`), file).toBe('TypeError');
    }
    await app.context.close();
  });

  it('shows the information pages and the site frame offline, though no page fetched their code before', async () => {
    const host = await served(DIST);
    const app = await installed(host);
    const online = await app.open();
    await online.getByRole('button', { name: /^Nancy/ }).click();
    // The home screen only: its pages never asked for the information pages' code.
    await online.getByRole('link', { name: /Le site/ }).waitFor();
    await online.close();
    await host.stop();

    const page = await app.open('#/infos-pratiques');
    await page.getByRole('heading', { name: 'Infos pratiques' }).waitFor();
    expect(await page.getByRole('link', { name: /^Téléphone/ }).getAttribute('href')).toBe(
      'tel:+330329685000',
    );
    await page.evaluate(() => (location.hash = '#/site'));
    await page.getByRole('heading', { name: 'Site de Nancy' }).waitFor({ state: 'attached' });
    expect(await page.locator('iframe.site-frame').getAttribute('src')).toBe(
      'https://nancy.example/',
    );
    await app.context.close();
  });

  it('answers a navigation to any address in its scope offline with the page, whose own routes then apply', async () => {
    const host = await served(DIST);
    const app = await installed(host);
    await host.stop();
    const reached: string[] = [];
    app.context.on('request', (request) => reached.push(request.url()));
    const page = await app.open('une/adresse/inconnue?alert=x#/infos-pratiques');
    await page.getByRole('heading', { name: 'Choisissez votre collectivité' }).waitFor();
    expect(await page.evaluate(() => navigator.serviceWorker.controller?.scriptURL)).toBe(
      `${host.origin}/sw.js`,
    );
    expect(await runningScript(page)).toBe(`/${await scriptOf(DIST)}`);
    // Everything else is still online: the registry host is asked, as ever, once the first frame
    // has shown, so possibly after the heading.
    await expect.poll(() => reached).toContain(REGISTRY_URL);
    await app.context.close();
  });

  it('is never registered inside the desktop host', async () => {
    const app = await appContext(browser(), undefined, { initScript: FAKE_DESKTOP_HOST });
    onlineWorld(app);
    const page = await app.open();
    await page.getByRole('heading', { name: 'Choisissez votre collectivité' }).waitFor();
    // Past the point where the browser build has asked for its worker.
    await page.waitForLoadState('load');
    expect(await page.evaluate(() => navigator.serviceWorker.getRegistrations())).toEqual([]);
    await app.context.close();
  });
});

/** The environment of `npm run build`: without what the test runner sets for itself. */
function buildEnvironment(): NodeJS.ProcessEnv {
  return Object.fromEntries(
    Object.entries(process.env).filter(([name]) => name !== 'NODE_ENV' && !/^VITEST/.test(name)),
  );
}

describe('a new build', () => {
  let next: string;

  beforeAll(async () => {
    // The same page built again with one setting changed: new script names, a new index.html,
    // the style sheet and the push handlers as they were.
    next = await mkdtemp(join(tmpdir(), 'civora-next-build-'));
    await promisify(execFile)(
      'npx',
      ['vite', 'build', '--outDir', next, '--emptyOutDir', '--logLevel', 'error'],
      { cwd: ROOT, env: { ...buildEnvironment(), CIVORA_POLL_INTERVAL_MS: '3600000' } },
    );
  }, 600_000);
  afterAll(async () => {
    await rm(next, { recursive: true, force: true });
  });

  it('fetches only what changed, waits while a page of the old build is open, and when told to go ahead the page reloads into it', async () => {
    const [oldScript, newScript] = [await scriptOf(DIST), await scriptOf(next)];
    expect(newScript).not.toBe(oldScript);
    // A file whose name carries its content's hash is the same file in both builds.
    const [oldFiles, newFiles] = [await pageFiles(DIST), await pageFiles(next)];
    const kept = newFiles.filter((file) => file.startsWith('assets/') && oldFiles.includes(file));
    const added = newFiles.filter((file) => !oldFiles.includes(file));
    expect(kept).not.toEqual([]);
    expect(added).toContain(newScript);

    const host = await served(DIST);
    const app = await installed(host);
    const page = await app.open();
    await page.getByRole('heading', { name: 'Choisissez votre collectivité' }).waitFor();
    expect(await runningScript(page)).toBe(`/${oldScript}`);
    await expect
      .poll(() => page.evaluate(() => (window as { __registered?: boolean }).__registered))
      .toBe(true);

    // The new build is published; the browser's update check finds its worker.
    host.serve(next);
    const asked = host.requests.length;
    await page.evaluate(async () => {
      await (await navigator.serviceWorker.ready).update();
    });
    // Installed, it waits beside the old one.
    await expect.poll(() => workers(page)).toBe('activated installed -');
    const fetchedPaths = host.requests.slice(asked).map((path) => path.split('?')[0]);
    expect(fetchedPaths).toEqual(
      expect.arrayContaining(['/index.html', ...added.map((file) => `/${file}`)]),
    );
    for (const file of kept) expect(fetchedPaths).not.toContain(`/${file}`);

    // It waits: the open page keeps the old worker, and so does a page opened meanwhile.
    expect(await runningScript(page)).toBe(`/${oldScript}`);
    const meanwhile = await app.open();
    await meanwhile.getByRole('heading', { name: 'Choisissez votre collectivité' }).waitFor();
    expect(await runningScript(meanwhile)).toBe(`/${oldScript}`);
    await meanwhile.close();

    // Told to go ahead, it takes over; the page reloads itself into the new build, which comes
    // from the new worker's cache since the server is gone.
    await host.stop();
    await page.evaluate(async () => {
      (await navigator.serviceWorker.ready).waiting!.postMessage({ type: 'SKIP_WAITING' });
    });
    await expect.poll(() => runningScript(page).catch(() => null)).toBe(`/${newScript}`);
    await page.getByRole('heading', { name: 'Choisissez votre collectivité' }).waitFor();
    expect(
      await page.evaluate(
        () => (performance.getEntriesByType('navigation')[0] as PerformanceNavigationTiming).type,
      ),
    ).toBe('reload');
    await app.context.close();
  });
});
