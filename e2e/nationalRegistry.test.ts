// The picker and the stored registry with every commune and intercommunalité of France.
import { beforeAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { bigRegistry } from '../tools/bigRegistry';
import type { Collectivite } from '@civora/documents';
import {
  appContext,
  useBrowser,
  REGISTRY_URL,
  storedJson,
  storedRegistryLength,
  type AppContext,
} from './harness';

const browser = useBrowser();
let national: Collectivite[];

beforeAll(() => {
  national = bigRegistry();
});

const appTitle = (page: Page) => page.locator('.appbar-title').textContent();
const search = (page: Page) => page.locator('#search');
const others = (page: Page) => page.locator('section[aria-labelledby="others-title"]');

/** A profile that has read the national registry once; the registry host is then down. */
async function storedNationally(): Promise<AppContext> {
  const app = await appContext(browser());
  app.web.json(REGISTRY_URL, national);
  const page = await app.open();
  await expect
    .poll(async () => (await storedRegistryLength(page)) ?? 0, {
      timeout: 60_000,
    })
    .toBeGreaterThan(0);
  await page.close();
  app.web.set(REGISTRY_URL, 'offline');
  return app;
}

/** Position in the list, name and place in the window of each row of the other entries. */
function shownRows(page: Page) {
  return others(page)
    .locator('li')
    .evaluateAll((items) =>
      items.map((item) => {
        const { top, bottom } = item.getBoundingClientRect();
        return {
          position: Number(item.getAttribute('aria-posinset')),
          name: item.querySelector('span')!.textContent,
          inView: bottom > 0 && top < window.innerHeight,
        };
      }),
    );
}

describe('the national registry', () => {
  it('is stored, and usable offline after a restart, where a choice keeps the followed', async () => {
    const app = await storedNationally();
    const epinal = national.find((e) => e.name === 'Épinal' && e.type === 'commune')!;
    const agglo = national.find((e) => e.slug === epinal.epci)!;
    const nancy = national.find((e) => e.name === 'Nancy' && e.type === 'commune')!;

    const page = await app.open();
    await page.getByRole('heading', { name: 'Choisissez votre collectivité' }).waitFor();
    await search(page).fill('épinal');
    await page.getByRole('button', { name: 'Épinal Commune', exact: true }).click();
    await page.getByRole('button', { name: 'Suivre aussi' }).click();
    await expect.poll(() => appTitle(page)).toBe('Épinal');
    await page.close();

    const again = await app.open();
    await expect.poll(() => appTitle(again)).toBe('Épinal');
    await again.getByRole('link', { name: 'Changer de collectivité' }).click();
    await again.getByRole('heading', { name: 'Vos collectivités' }).waitFor();
    expect(await again.locator('.row .choice > span:first-of-type').allTextContents()).toEqual([
      'Épinal',
      agglo.name,
    ]);
    expect(await again.evaluate(() => document.getElementsByTagName('*').length)).toBeLessThan(
      2000,
    );
    await search(again).fill('nancy');
    await again.getByRole('button', { name: 'Nancy Commune', exact: true }).click();
    await again.getByRole('button', { name: 'Non merci' }).click();
    await expect.poll(() => appTitle(again)).toBe('Nancy');
    expect(await storedJson(again, 'civora.following')).toEqual({
      followed: [agglo.slug, epinal.slug, nancy.slug],
      current: nancy.slug,
      declined: [nancy.epci],
    });
    await app.context.close();
  }, 240_000);

  it('shows the right rows at the top, the middle and the end, and Tab reaches the next ones', async () => {
    const app = await storedNationally();
    const page = await app.open();
    await page.getByRole('heading', { name: 'Choisissez votre collectivité' }).waitFor();
    // The list comes once the stored copy is read, after the first frame.
    await others(page).locator('li').first().waitFor();
    const count = national.length;
    const collator = new Intl.Collator('fr');
    const inOrder = (rows: Array<{ position: number; name: string }>) =>
      rows.every(
        (row, k) =>
          k === 0 ||
          (row.position === rows[k - 1]!.position + 1 &&
            collator.compare(rows[k - 1]!.name, row.name) <= 0),
      );

    const top = await shownRows(page);
    expect(top[0]!.position).toBe(1);
    expect(top.length).toBeLessThan(60);
    expect(inOrder(top)).toBe(true);

    await page.evaluate(() => window.scrollTo(0, document.documentElement.scrollHeight / 2));
    await expect
      .poll(async () => (await shownRows(page)).filter((row) => row.inView).length)
      .toBeGreaterThan(3);
    const middle = await shownRows(page);
    const seen = middle.filter((row) => row.inView);
    expect(seen[0]!.position).toBeGreaterThan(count * 0.4);
    expect(seen.at(-1)!.position).toBeLessThan(count * 0.6);
    expect(inOrder(middle)).toBe(true);

    await page.evaluate(() => window.scrollTo(0, document.documentElement.scrollHeight));
    await expect
      .poll(async () => (await shownRows(page)).filter((row) => row.inView).at(-1)?.position)
      .toBe(count);

    // From the last row drawn at the top, Tab goes on down the list, each row coming into view.
    await page.evaluate(() => window.scrollTo(0, 0));
    await expect.poll(async () => (await shownRows(page))[0]!.position).toBe(1);
    const lastDrawn = (await shownRows(page)).at(-1)!.position;
    await others(page).locator('li').last().locator('button').focus();
    for (let step = 1; step <= 30; step++) await page.keyboard.press('Tab');
    const focused = await page.evaluate(() => {
      const item = document.activeElement!.closest('li')!;
      const { top: rowTop, bottom } = item.getBoundingClientRect();
      return {
        position: Number(item.getAttribute('aria-posinset')),
        inView: rowTop >= 0 && bottom <= window.innerHeight,
      };
    });
    expect(focused).toEqual({ position: lastDrawn + 30, inView: true });
    await app.context.close();
  }, 240_000);
});
