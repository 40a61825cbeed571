import { describe, expect, it } from 'vitest';
import { appContext, gate, useBrowser, REGISTRY_URL, storedJson } from './harness';
import { alert, EPINAL, GOLBEY, manifestOf, publish, REGISTRY, seed } from './fixtures';

const browser = useBrowser();

const following = (slug: string) => ({ followed: [slug], current: slug, declined: [] });
const UNREACHABLE =
  'Le site de la collectivité est injoignable. Réessayez une fois connecté, ou ouvrez son site.';

describe('authority data', () => {
  it('fetches the documents under the path of a site that has one, and caches them as received', async () => {
    const app = await appContext(browser());
    app.web.json(REGISTRY_URL, REGISTRY);
    const manifest = { ...manifestOf(GOLBEY), unknown_field: 'kept in the cache' };
    publish(app.web, GOLBEY, { manifest });
    await seed(app, { 'civora.registry': REGISTRY, 'civora.following': following('golbey') });

    const page = await app.open();
    await expect.poll(() => page.locator('.appbar-title').textContent()).toBe('Golbey');
    await expect
      .poll(() => app.web.requested('https://golbey.example/'))
      .toEqual(
        expect.arrayContaining([
          'https://golbey.example/mairie/app/manifest.json',
          'https://golbey.example/mairie/app/alerts.json',
        ]),
      );
    await expect
      .poll(() => storedJson(page, 'civora.tenant.golbey'))
      .toMatchObject({ manifest, alerts: [] });
    await app.context.close();
  });

  it.each([
    ['the network is down', 'offline' as const, UNREACHABLE],
    [
      'the site answers 404',
      { status: 404, body: 'Not found' },
      'Le site de la collectivité ne répond pas (404). Réessayez une fois connecté, ou ouvrez son site.',
    ],
    [
      'the manifest has no name',
      { json: { site_url: 'https://epinal.example/' } },
      'Les informations de la collectivité sont invalides. Réessayez une fois connecté, ou ouvrez son site.',
    ],
  ])('with nothing cached and %s, shows the heading and the error', async (_, answer, text) => {
    const app = await appContext(browser());
    app.web.set('https://epinal.example/app/manifest.json', answer);
    await seed(app, { 'civora.registry': REGISTRY, 'civora.following': following('epinal') });

    const page = await app.open();
    const error = page.getByRole('alert');
    await expect.poll(() => error.textContent()).toBe(text);
    expect(await page.getByRole('heading', { level: 1 }).textContent()).toBe('Épinal');
    expect(await error.getByRole('link', { name: 'ouvrez son site' }).getAttribute('href')).toBe(
      '#/site',
    );
    await app.context.close();
  });

  it('shows cached data with the offline notice when the site is unreachable, until a fresh load lands', async () => {
    const app = await appContext(browser());
    const fetchedAt = Date.parse('2026-12-01T09:30:00+01:00');
    await seed(app, {
      'civora.registry': REGISTRY,
      'civora.following': following('epinal'),
      'civora.tenant.epinal': {
        manifest: manifestOf(EPINAL, { short_name: 'Épinal (cache)' }),
        alerts: [alert(5, 'Verglas')],
        fetchedAt,
      },
    });
    app.web.set(REGISTRY_URL, 'offline');
    app.web.set('https://epinal.example/app/manifest.json', 'offline');

    const page = await app.open();
    const notice = page.locator('.notice');
    await expect
      .poll(() => notice.textContent())
      .toBe('Hors connexion : contenu du 1 décembre 2026 à 09:30.');
    await expect
      .poll(() => app.web.requested('https://epinal.example/app/manifest.json'))
      .toHaveLength(1);
    expect(await page.getByRole('alert').count()).toBe(0);
    // The home screen is drawn from the cache alone.
    expect(await page.locator('.appbar-title').textContent()).toBe('Épinal (cache)');
    expect(await page.locator('.alerts h3').allTextContents()).toEqual(['Verglas']);
    expect(await page.getByRole('link', { name: /Démarches en ligne/ }).count()).toBe(1);
    await page.close();

    // Back online: the notice shows while the load runs, and leaves once it lands.
    const held = gate();
    publish(app.web, EPINAL);
    app.web.set('https://epinal.example/app/manifest.json', {
      json: manifestOf(EPINAL),
      gate: held.promise,
    });
    const online = await app.open();
    await expect.poll(() => online.locator('.notice').count()).toBe(1);
    held.release();
    await expect.poll(() => online.locator('.notice').count()).toBe(0);
    expect(await online.locator('.appbar-title').textContent()).toBe('Épinal');
    await app.context.close();
  });

  it("shows the commune's logo offline, kept with its documents", async () => {
    const app = await appContext(browser());
    const logoUrl = 'https://epinal.example/logo.svg';
    const logo =
      '<svg xmlns="http://www.w3.org/2000/svg" width="36" height="36"><circle cx="18" cy="18" r="16" fill="#1f3a5f"/></svg>';
    app.web.json(REGISTRY_URL, REGISTRY);
    publish(app.web, EPINAL, { manifest: manifestOf(EPINAL, { icons: [{ src: logoUrl }] }) });
    app.web.set(logoUrl, { body: logo, contentType: 'image/svg+xml' });
    await seed(app, { 'civora.registry': REGISTRY, 'civora.following': following('epinal') });
    const online = await app.open();
    await expect
      .poll(() => storedJson(online, 'civora.logo.epinal'))
      .toEqual({ src: logoUrl, data: `data:image/svg+xml;base64,${btoa(logo)}` });
    await online.close();

    for (const url of [REGISTRY_URL, logoUrl, 'https://epinal.example/app/manifest.json']) {
      app.web.set(url, 'offline');
    }
    const offline = await app.open();
    await offline.locator('.notice').waitFor();
    const shown = offline.locator('img.logo');
    await expect
      .poll(() => shown.evaluate((img: HTMLImageElement) => img.complete && img.naturalWidth))
      .toBe(36);
    expect(await shown.getAttribute('src')).toMatch(/^data:image\/svg\+xml;base64,/);
    await app.context.close();
  });
});
