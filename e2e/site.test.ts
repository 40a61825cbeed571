import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { appContext, gate, useBrowser, REGISTRY_URL } from './harness';
import {
  EPINAL,
  epinalAndNancyFollowed,
  NANCY,
  publish,
  REGISTRY,
  seed,
  sitePage,
} from './fixtures';

const browser = useBrowser();
const followingEpinalAndNancy = () => epinalAndNancyFollowed(browser());

const status = (page: Page) => page.locator('.frame-status');
const frameSrc = (page: Page) => page.locator('iframe.site-frame').getAttribute('src');
const framedUrl = (page: Page) =>
  page
    .frames()
    .find((f) => f !== page.mainFrame())
    ?.url() ?? null;

describe('the authority site inside the application', () => {
  it('covers the frame with the status text until each requested page has loaded', async () => {
    const app = await followingEpinalAndNancy();
    const first = gate();
    app.web.set('https://epinal.example/', { body: '<h1>Accueil</h1>', gate: first.promise });
    const page = await app.open('#/site');

    await expect.poll(() => status(page).textContent()).toBe('Chargement du site…');
    expect(await page.locator('iframe.site-frame').getAttribute('sandbox')).toBe(
      'allow-scripts allow-same-origin allow-forms allow-popups allow-popups-to-escape-sandbox allow-downloads',
    );
    first.release();
    await expect.poll(() => status(page).count()).toBe(0);

    const second = gate();
    app.web.set('https://epinal.example/actualites', {
      body: '<h1>Actus</h1>',
      gate: second.promise,
    });
    await page.evaluate(() => {
      location.hash = '#/site?url=' + encodeURIComponent('https://epinal.example/actualites');
    });
    await expect.poll(() => status(page).count()).toBe(1);
    second.release();
    await expect.poll(() => status(page).count()).toBe(0);
    expect(framedUrl(page)).toBe('https://epinal.example/actualites');
    await app.context.close();
  });

  it('keeps the framed page alive while other screens show', async () => {
    const app = await followingEpinalAndNancy();
    const page = await app.open('#/site');
    // The frame first, then its page loaded: until the stored registry is read, no screen shows.
    await page.locator('iframe.site-frame').waitFor();
    await expect.poll(() => status(page).count()).toBe(0);
    // The site's home page itself, not its app/ documents, which a registry refresh reloads.
    const pageLoads = () => app.web.requests.filter((url) => url === 'https://epinal.example/');
    const asked = pageLoads().length;

    await page.getByRole('link', { name: 'Accueil' }).first().click();
    await page.getByRole('link', { name: /Le site/ }).waitFor();
    expect(await page.locator('.site').getAttribute('hidden')).not.toBeNull();
    await page.getByRole('link', { name: /Le site/ }).click();
    await expect.poll(() => page.locator('.site:not([hidden])').count()).toBe(1);
    await page.waitForTimeout(200);
    expect(pageLoads().length).toBe(asked);
    expect(await status(page).count()).toBe(0);
    await app.context.close();
  });

  it('keeps the page it shows while the stored registry, then a refresh, land under it', async () => {
    const app = await appContext(browser());
    const agenda = 'https://epinal.example/culture?saison=hiver#agenda';
    publish(app.web, EPINAL);
    sitePage(app.web, agenda, 'Culture');
    // The refresh renames the authority: its name changes on screen, not its site.
    const refresh = gate();
    const renamed = REGISTRY.map((entry) =>
      entry.slug === EPINAL.slug ? { ...entry, name: 'Ville d’Épinal' } : entry,
    );
    app.web.set(REGISTRY_URL, { json: renamed, gate: refresh.promise });
    await seed(app, {
      'civora.registry': REGISTRY,
      'civora.followedEntries': [EPINAL],
      'civora.following': { followed: ['epinal'], current: 'epinal', declined: [] },
    });
    // The stored copy is read once the worker's script comes: the page is drawn before that.
    const worker = gate();
    await app.context.route('**/assets/registry.worker-*.js', async (route) => {
      await worker.promise;
      await route.fallback();
    });
    const loads = () => app.web.requested('https://epinal.example/culture').length;
    const page = await app.open('#/site?url=' + encodeURIComponent(agenda));
    await expect
      .poll(() => page.evaluate(() => localStorage.getItem('civora.page.epinal')))
      .toBe(agenda);
    expect(loads()).toBe(1);

    worker.release();
    refresh.release();
    await expect
      .poll(() => page.locator('iframe.site-frame').getAttribute('title'))
      .toBe('Site de Ville d’Épinal');
    expect(loads()).toBe(1);
    expect(await status(page).count()).toBe(0);
    await app.context.close();
  });

  it('remembers the page the site reports and reopens it at the next start', async () => {
    const app = await followingEpinalAndNancy();
    sitePage(app.web, 'https://epinal.example/culture?saison=hiver#agenda', 'Culture');
    const page = await app.open(
      '#/site?url=' + encodeURIComponent('https://epinal.example/culture?saison=hiver#agenda'),
    );
    await expect
      .poll(() => page.evaluate(() => localStorage.getItem('civora.page.epinal')))
      .toBe('https://epinal.example/culture?saison=hiver#agenda');
    await page.close();

    const again = await app.open();
    expect(new URL(again.url()).hash).toBe('#/site');
    await expect
      .poll(() => frameSrc(again))
      .toBe('https://epinal.example/culture?saison=hiver#agenda');
    await app.context.close();
  });

  it('loads the page again for each new request, also when its address has a fragment', async () => {
    const app = await followingEpinalAndNancy();
    const agenda = 'https://epinal.example/culture?saison=hiver#agenda';
    sitePage(app.web, agenda, 'Culture');
    const route = '#/site?url=' + encodeURIComponent(agenda);
    const loads = () => app.web.requested('https://epinal.example/culture').length;
    const page = await app.open(route);
    await expect
      .poll(() => page.evaluate(() => localStorage.getItem('civora.page.epinal')))
      .toBe(agenda);
    expect(loads()).toBe(1);

    // Asked for again, as opening the same alert twice does: a new load that reports itself,
    // not a scroll to the fragment of the page already shown.
    await page.evaluate(() => localStorage.removeItem('civora.page.epinal'));
    await page.getByRole('link', { name: 'Accueil' }).first().click();
    await page.evaluate((fragment) => {
      location.hash = fragment;
    }, route);
    await expect
      .poll(() => page.evaluate(() => localStorage.getItem('civora.page.epinal')))
      .toBe(agenda);
    expect(loads()).toBe(2);
    await expect.poll(() => status(page).count()).toBe(0);
    expect(await page.locator('iframe.site-frame').count()).toBe(1);
    await app.context.close();
  });

  it('ignores page messages from a window the site opened', async () => {
    const app = await followingEpinalAndNancy();
    sitePage(
      app.web,
      'https://epinal.example/',
      'Accueil',
      `<button id="pop" onclick="window.open('/popup')">Ouvrir</button>`,
    );
    app.web.set('https://epinal.example/popup', {
      body: `<script>opener.parent.postMessage({ type: 'cv_app:page', url: 'https://epinal.example/piege' }, '*');
        opener.parent.postMessage({ type: 'cv_app:page', url: 'https://epinal.example/piege' }, '*');</script>`,
    });
    const page = await app.open('#/site');
    await expect
      .poll(() => page.evaluate(() => localStorage.getItem('civora.page.epinal')))
      .toBe('https://epinal.example/');
    const popup = page.waitForEvent('popup');
    await page.frameLocator('iframe.site-frame').locator('#pop').click();
    await (await popup).waitForLoadState();
    await page.waitForTimeout(300);
    expect(await page.evaluate(() => localStorage.getItem('civora.page.epinal'))).toBe(
      'https://epinal.example/',
    );
    await app.context.close();
  });

  it('cannot be navigated away by the framed site', async () => {
    const app = await followingEpinalAndNancy();
    sitePage(
      app.web,
      'https://epinal.example/',
      'Accueil',
      `<script>try { top.location.href = 'https://evil.example/'; } catch (e) {}</script>`,
    );
    const page = await app.open('#/site');
    await expect.poll(() => status(page).count()).toBe(0);
    await page.waitForTimeout(300);
    expect(page.url()).toBe('https://civora.localhost/#/site');
    expect(app.web.requested('https://evil.example/')).toEqual([]);
    await app.context.close();
  });

  it('opens the site itself when asked for a page of another origin', async () => {
    const app = await followingEpinalAndNancy();
    const page = await app.open('#/site?url=' + encodeURIComponent('https://evil.example/phish'));
    await expect.poll(() => frameSrc(page)).toBe('https://epinal.example/');
    expect(app.web.requested('https://evil.example/')).toEqual([]);
    await app.context.close();
  });

  it('discards the frame when switching authority and opens the new one at its remembered page', async () => {
    const app = await followingEpinalAndNancy();
    sitePage(app.web, 'https://nancy.example/stanislas', 'Place Stanislas');
    await seed(app, { 'civora.page.nancy': 'https://nancy.example/stanislas' });
    const page = await app.open('#/site');
    await expect.poll(() => frameSrc(page)).toBe('https://epinal.example/');

    await page.getByRole('link', { name: 'Changer de collectivité' }).click();
    await page.getByRole('button', { name: /^Nancy/ }).click();
    // Choosing lands on the home route; the site tab then opens the remembered page.
    await page.getByRole('link', { name: 'Site', exact: true }).click();
    await expect.poll(() => frameSrc(page)).toBe('https://nancy.example/stanislas');
    expect(await page.locator('iframe.site-frame').count()).toBe(1);
    await app.context.close();
  });

  it('replaces the frame when the current authority changes on the site route', async () => {
    const app = await followingEpinalAndNancy();
    // The registry host drops Épinal: Nancy becomes current while the site shows.
    const held = gate();
    app.web.set(REGISTRY_URL, { json: [NANCY], gate: held.promise });
    const page = await app.open('#/site');
    await expect.poll(() => frameSrc(page)).toBe('https://epinal.example/');
    held.release();
    await expect.poll(() => frameSrc(page)).toBe('https://nancy.example/');
    expect(await page.locator('iframe.site-frame').count()).toBe(1);
    expect(await page.getByRole('heading', { name: 'Site de Nancy' }).count()).toBe(1);
    await app.context.close();
  });
});

describe('practical information', () => {
  it('dials the number with digits and plus only, and shows it as written', async () => {
    const app = await followingEpinalAndNancy();
    const page = await app.open('#/infos-pratiques');
    const phone = page.getByRole('link', { name: /Téléphone/ });
    await expect.poll(() => phone.getAttribute('href')).toBe('tel:+330329685000');
    // As written, with no-break spaces so that the number never splits across lines.
    expect(await phone.textContent()).toBe(
      'Téléphone : +33\u00a0(0)3\u00a029\u00a068\u00a050\u00a000',
    );
    await app.context.close();
  });
});
