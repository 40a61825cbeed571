import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { appContext, useBrowser, storedJson } from './harness';
import { onlineWorld } from './fixtures';

const browser = useBrowser();

const appTitle = (page: Page) => page.locator('.appbar-title').textContent();

describe('following authorities', () => {
  it('searches, follows with the EPCI, switches, unfollows, and finds it all again after a restart', async () => {
    const app = await appContext(browser());
    onlineWorld(app);
    const page = await app.open();

    await page.getByRole('heading', { name: 'Choisissez votre collectivité' }).waitFor();
    // Wait for the published registry to replace the built-in one.
    await page.getByRole('button', { name: /Nancy/ }).waitFor();
    await page.getByLabel('Rechercher une commune ou une intercommunalité').fill('  EPI ');
    const found = page.locator('.list .choice > span:first-of-type');
    await expect
      .poll(() => found.allTextContents())
      .toEqual(["Communauté d'agglomération d'Épinal", 'Épinal']);

    await page.getByRole('button', { name: /^Épinal/ }).click();
    await page
      .getByRole('heading', { name: "Suivre aussi Communauté d'agglomération d'Épinal ?" })
      .waitFor();
    await page.getByRole('button', { name: 'Suivre aussi' }).click();

    await expect.poll(() => appTitle(page)).toBe('Épinal');
    expect(new URL(page.url()).hash).toBe('#/');
    expect(await storedJson(page, 'civora.following')).toEqual({
      followed: ['ca-epinal', 'epinal'],
      current: 'epinal',
      declined: [],
    });

    // Switch to the EPCI from the followed list.
    await page.getByRole('link', { name: 'Changer de collectivité' }).click();
    await page.getByRole('heading', { name: 'Vos collectivités' }).waitFor();
    expect(await page.locator('.choice[aria-current="true"]').textContent()).toContain('Épinal');
    await page.getByRole('button', { name: /^Communauté d'agglomération d'Épinal/ }).click();
    await expect.poll(() => appTitle(page)).toBe("Communauté d'agglomération d'Épinal");

    // Unfollow the current one: the first remaining followed authority becomes current.
    await page.getByRole('link', { name: 'Changer de collectivité' }).click();
    await page
      .getByRole('button', { name: /^Ne plus suivre\s*Communauté d'agglomération d'Épinal$/ })
      .click();
    await expect
      .poll(() => storedJson(page, 'civora.following'))
      .toEqual({ followed: ['epinal'], current: 'epinal', declined: [] });
    expect(await page.locator('.choice[aria-current="true"]').textContent()).toContain('Épinal');

    // Follow one more, without EPCI, then open its practical information.
    await page.getByLabel('Rechercher une commune ou une intercommunalité').fill('nancy');
    await page.getByRole('button', { name: /^Nancy/ }).click();
    await expect.poll(() => appTitle(page)).toBe('Nancy');
    await page.getByRole('link', { name: 'Infos' }).click();
    await page.getByRole('heading', { name: 'Infos pratiques' }).waitFor();
    await page.close();

    const again = await app.open();
    await again.getByRole('heading', { name: 'Infos pratiques' }).waitFor();
    expect(new URL(again.url()).hash).toBe('#/infos-pratiques');
    expect(await appTitle(again)).toBe('Nancy');
    expect(await storedJson(again, 'civora.following')).toEqual({
      followed: ['epinal', 'nancy'],
      current: 'nancy',
      declined: [],
    });
    await app.context.close();
  });

  it('remembers a declined EPCI and does not propose it again', async () => {
    const app = await appContext(browser());
    onlineWorld(app);
    const page = await app.open();
    await page.getByRole('button', { name: /^Golbey/ }).click();
    await page.getByRole('button', { name: 'Non merci' }).click();
    await expect.poll(() => appTitle(page)).toBe('Golbey');

    await page.getByRole('link', { name: 'Changer de collectivité' }).click();
    await page.getByRole('button', { name: /^Épinal/ }).click();
    await expect.poll(() => appTitle(page)).toBe('Épinal');
    expect(await storedJson(page, 'civora.following')).toEqual({
      followed: ['golbey', 'epinal'],
      current: 'epinal',
      declined: ['ca-epinal'],
    });
    await app.context.close();
  });
});
