// The publishing kit end to end: the real local publisher over HTTPS, its back office driven in
// Chromium, and the application reading what the back office published.
import { cp, mkdtemp, readFile, rename, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { BrowserContext, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { serve, type Served } from '../publisher/serve/server';
import { APP_ORIGIN, REGISTRY_URL, serveDist, useBrowser } from './harness';

const browser = useBrowser();
let root: string;
let served: Served;
// A folder name a webmaster may well choose: the back office names the site by it.
const SAINT_AUBIN = 'Saint-Aubin d’Orsanne (été)';
const alertsFile = () => join(root, 'sites', SAINT_AUBIN, 'app', 'alerts.json');

beforeAll(async () => {
  root = await mkdtemp(join(tmpdir(), 'publisher-e2e-'));
  await cp(join(import.meta.dirname, '..', 'publisher', 'demo'), join(root, 'sites'), {
    recursive: true,
  });
  await rename(join(root, 'sites', 'saint-aubin-d-orsanne'), join(root, 'sites', SAINT_AUBIN));
  served = await serve({ folder: join(root, 'sites'), dataDir: join(root, 'data') });
});

afterAll(async () => {
  await served?.stop();
  await rm(root, { recursive: true, force: true });
});

// The publisher's certificate comes from a local authority this profile does not know. A short
// window, as on a laptop: the form ends below the fold.
const newContext = (): Promise<BrowserContext> =>
  browser().newContext({
    locale: 'fr-FR',
    timezoneId: 'Europe/Paris',
    ignoreHTTPSErrors: true,
    viewport: { width: 1000, height: 600 },
  });

const headings = (page: Page) => page.locator('#alertes h3').allTextContents();

async function openBackOffice(context: BrowserContext): Promise<Page> {
  const page = await context.newPage();
  await page.goto(served.state.backOffice);
  await page.getByLabel('Collectivité').selectOption({ label: "Saint-Aubin-d'Orsanne" });
  return page;
}

/** The focused element's text, and whether the user can see all of it without scrolling. */
const focused = (page: Page) =>
  page.evaluate(() => {
    const element = document.activeElement!;
    const box = element.getBoundingClientRect();
    return {
      text: element.textContent,
      role: element.getAttribute('role'),
      inView: box.top >= 0 && box.bottom <= innerHeight,
    };
  });

describe('the back office', () => {
  it('publishes an alert and withdraws it once confirmed, through the site’s alerts document', async () => {
    const before = await readFile(alertsFile(), 'utf8');
    const context = await newContext();
    const page = await openBackOffice(context);
    expect(page.url()).not.toContain('jeton');
    expect(await page.title()).toBe('Alertes de la collectivité – espace de publication');
    await expect
      .poll(() => headings(page))
      .toEqual([
        "Urgent : Coupure d'eau rue des Tanneurs",
        "Important : Vigilance crue de l'Orsanne",
      ]);

    await page.getByLabel('Urgent').check();
    await page.getByLabel('Titre').fill('Arbre tombé route de Montclar');
    await page.getByLabel('Texte').fill('La route est coupée entre le pont et le lavoir.');
    await page.getByRole('button', { name: 'Publier l’alerte' }).click();
    await expect
      .poll(() => focused(page))
      .toEqual({
        text: 'Alerte « Arbre tombé route de Montclar » publiée.',
        role: 'status',
        inView: true,
      });
    expect(await page.getByLabel('Titre').inputValue()).toBe('');
    expect((await headings(page))[0]).toBe('Urgent : Arbre tombé route de Montclar');
    const published = JSON.parse(await readFile(alertsFile(), 'utf8')) as {
      items: Record<string, unknown>[];
    };
    expect(published.items[0]).toMatchObject({
      id: 3,
      title: 'Arbre tombé route de Montclar',
      text: 'La route est coupée entre le pont et le lavoir.',
      level: 'urgent',
      end: null,
    });
    const afterPublishing = await readFile(alertsFile(), 'utf8');

    // A click on Retirer only asks; keeping the alert changes nothing.
    const withdraw = page.getByRole('button', {
      name: 'Retirer l’alerte « Arbre tombé route de Montclar »',
    });
    const dialog = page.getByRole('dialog', { name: 'Retirer cette alerte ?' });
    await withdraw.click();
    await expect.poll(() => dialog.isVisible()).toBe(true);
    expect(await dialog.textContent()).toContain(
      '« Arbre tombé route de Montclar » disparaîtra de l’application à sa prochaine lecture du site.',
    );
    expect(await page.evaluate(() => document.activeElement?.textContent)).toBe('Garder l’alerte');
    await dialog.getByRole('button', { name: 'Garder l’alerte' }).click();
    await expect.poll(() => dialog.isVisible()).toBe(false);
    expect(await page.evaluate(() => document.activeElement?.getAttribute('aria-label'))).toBe(
      'Retirer l’alerte « Arbre tombé route de Montclar »',
    );
    expect(await readFile(alertsFile(), 'utf8')).toBe(afterPublishing);
    expect(await headings(page)).toHaveLength(3);

    await withdraw.click();
    await page.keyboard.press('Escape');
    await expect.poll(() => dialog.isVisible()).toBe(false);
    expect(await readFile(alertsFile(), 'utf8')).toBe(afterPublishing);

    await withdraw.click();
    await dialog.getByRole('button', { name: 'Retirer l’alerte' }).click();
    await expect
      .poll(() => focused(page))
      .toEqual({
        text: 'Alerte « Arbre tombé route de Montclar » retirée.',
        role: 'status',
        inView: true,
      });
    expect(await headings(page)).toHaveLength(2);
    expect(await readFile(alertsFile(), 'utf8')).toBe(before);
    await context.close();
  });

  it('shows why a publication is refused beside the form, on the field, keeping what was typed', async () => {
    const before = await readFile(alertsFile(), 'utf8');
    const context = await newContext();
    const page = await openBackOffice(context);
    await page.getByLabel('Important').check();
    await page.getByLabel('Texte').fill('Le marché a lieu place de la Mairie.');
    await page.getByRole('button', { name: 'Publier l’alerte' }).click();
    await expect
      .poll(() => focused(page))
      .toEqual({ text: 'Le titre est vide.', role: 'alert', inView: true });
    const title = page.getByLabel('Titre');
    expect(await title.getAttribute('aria-invalid')).toBe('true');
    expect(
      await title.evaluate((field) =>
        field
          .getAttribute('aria-describedby')!
          .split(' ')
          .map((id) => document.getElementById(id)?.textContent),
      ),
    ).toEqual(['Le titre est vide.']);
    expect(await page.getByLabel('Texte').inputValue()).toBe(
      'Le marché a lieu place de la Mairie.',
    );
    expect(await page.getByLabel('Important').isChecked()).toBe(true);
    expect(await readFile(alertsFile(), 'utf8')).toBe(before);

    await title.fill('Marché déplacé');
    await page.getByRole('button', { name: 'Publier l’alerte' }).click();
    await expect
      .poll(() => focused(page))
      .toMatchObject({
        text: 'Alerte « Marché déplacé » publiée.',
      });
    expect(await title.getAttribute('aria-invalid')).toBeNull();
    expect(await title.getAttribute('aria-describedby')).toBeNull();
    expect(await page.getByRole('alert').count()).toBe(0);
    await page.getByRole('button', { name: 'Retirer l’alerte « Marché déplacé »' }).click();
    await page.getByRole('dialog').getByRole('button', { name: 'Retirer l’alerte' }).click();
    await expect
      .poll(() => focused(page))
      .toMatchObject({
        text: 'Alerte « Marché déplacé » retirée.',
      });
    expect(await readFile(alertsFile(), 'utf8')).toBe(before);
    await context.close();
  });

  it('refuses requests without the token, and from another origin', async () => {
    const before = await readFile(alertsFile(), 'utf8');
    const context = await newContext();
    const page = await context.newPage();
    const office = new URL(served.state.backOffice).origin;
    await page.goto(`${office}/`);
    await expect
      .poll(() => page.getByRole('alert').textContent())
      .toBe(
        'Ouvrez l’adresse complète affichée au démarrage du publicateur : elle contient le jeton.',
      );
    const post = (
      url: string,
      init: { method: string; body: string; headers?: Record<string, string>; mode?: RequestMode },
    ) =>
      page.evaluate(
        ([target, options]) =>
          fetch(target, options).then(
            (response) => response.status,
            () => 'refusée',
          ),
        [url, init] as const,
      );
    const body = JSON.stringify({ level: 'urgent', title: 'Sans jeton' });
    const target = `${office}/api/sites/${encodeURIComponent(SAINT_AUBIN)}/alerts`;
    expect(
      await post(target, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body }),
    ).toBe(401);

    // A page of another origin that knows the token still cannot publish.
    const token = new URL(served.state.backOffice).hash.replace('#jeton=', '');
    await page.goto(served.state.sites[SAINT_AUBIN]!);
    const headers = { 'Content-Type': 'application/json', Authorization: `Bearer ${token}` };
    expect(await post(target, { method: 'POST', headers, body })).toBe('refusée');
    expect(await post(target, { method: 'POST', mode: 'no-cors', body })).toBe(0);
    expect(await readFile(alertsFile(), 'utf8')).toBe(before);
    await context.close();
  });
});

describe('the application pointed at the publisher', () => {
  it('lists an alert published in the back office after a reload', async () => {
    const context = await newContext();
    // Chromium asks before a page reads from loopback; the user of a demo says yes.
    await context.grantPermissions(['local-network-access'], { origin: APP_ORIGIN });
    // The page, and its registry host, answered by the publisher's registry; every other
    // request goes to the publisher itself over the network.
    await context.route('**/*', async (route) => {
      const url = route.request().url();
      if (url.startsWith(`${APP_ORIGIN}/`)) await serveDist(route);
      else if (url === REGISTRY_URL)
        await route.fulfill({ response: await route.fetch({ url: served.state.registry! }) });
      else await route.continue();
    });
    const page = await context.newPage();
    await page.goto(`${APP_ORIGIN}/blank`);
    await page.evaluate(() =>
      localStorage.setItem(
        'civora.following',
        JSON.stringify({
          followed: ['saint-aubin-d-orsanne'],
          current: 'saint-aubin-d-orsanne',
          declined: [],
        }),
      ),
    );
    await page.goto(`${APP_ORIGIN}/`);
    const titles = () => page.locator('.alerts h3').allTextContents();
    await expect
      .poll(titles)
      .toEqual(["Coupure d'eau rue des Tanneurs", "Vigilance crue de l'Orsanne"]);

    const office = await openBackOffice(context);
    await office.getByLabel('Titre').fill('Marché de Noël déplacé');
    await office.getByRole('button', { name: 'Publier l’alerte' }).click();
    await expect
      .poll(() => office.getByRole('status').textContent())
      .toBe('Alerte « Marché de Noël déplacé » publiée.');

    await page.reload();
    await expect
      .poll(titles)
      .toEqual([
        'Marché de Noël déplacé',
        "Coupure d'eau rue des Tanneurs",
        "Vigilance crue de l'Orsanne",
      ]);
    await context.close();
  });
});
