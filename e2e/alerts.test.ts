import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { appContext, useBrowser, REGISTRY_URL, storedJson } from './harness';
import { alert, EPINAL, publish, REGISTRY, seed } from './fixtures';

const browser = useBrowser();

const titles = (page: Page) => page.locator('.alerts h3').allTextContents();

describe('alerts on the home screen', () => {
  it('keeps a dismissed alert hidden across restarts, even when it leaves and comes back', async () => {
    const app = await appContext(browser());
    app.web.json(REGISTRY_URL, REGISTRY);
    const water = alert(1, "Coupure d'eau");
    const storm = alert(2, 'Tempête', 'important');
    publish(app.web, EPINAL, { alerts: [water, storm] });
    await seed(app, {
      'civora.following': { followed: ['epinal'], current: 'epinal', declined: [] },
    });

    const alertRequests = () => app.web.requested('https://epinal.example/app/alerts.json');
    const page = await app.open();
    /**
     * Reloads and waits for the new start's one load of the alerts and for its registry refresh
     * (which loads nothing again), so that nothing late of one start is counted for the next.
     */
    async function restart() {
      const asked = alertRequests().length;
      const refreshed = app.web.requested(REGISTRY_URL).length;
      await page.reload();
      await expect.poll(() => alertRequests().length).toBe(asked + 1);
      await expect.poll(() => app.web.requested(REGISTRY_URL).length).toBe(refreshed + 1);
    }
    await expect.poll(() => titles(page)).toEqual(["Coupure d'eau", 'Tempête']);
    await page.getByRole('button', { name: "Masquer l'alerte « Coupure d'eau »" }).click();
    await expect.poll(() => titles(page)).toEqual(['Tempête']);
    expect(await page.evaluate(() => document.activeElement?.tagName)).toBe('H1');
    expect(await storedJson(page, 'civora.dismissed.epinal')).toEqual([1]);

    await restart();
    await expect.poll(() => page.locator('.appbar-title').textContent()).toBe('Épinal');
    await expect.poll(() => titles(page)).toEqual(['Tempête']);

    // The authority withdraws the alert, then publishes it again: no dismissal in between.
    publish(app.web, EPINAL, { alerts: [storm] });
    await restart();
    await expect.poll(() => titles(page)).toEqual(['Tempête']);
    publish(app.web, EPINAL, { alerts: [water, storm] });
    await restart();
    await page.waitForTimeout(300);
    expect(await titles(page)).toEqual(['Tempête']);
    expect(await storedJson(page, 'civora.dismissed.epinal')).toEqual([1]);
    await app.context.close();
  });

  it('shows every screen of an authority that repeats an id among thousands of alerts, online and offline', async () => {
    const app = await appContext(browser());
    app.web.json(REGISTRY_URL, REGISTRY);
    const many = Array.from({ length: 5_000 }, (_, k) => alert(k + 2, `Alerte ${k + 2}`));
    publish(app.web, EPINAL, { alerts: [alert(1, 'Première'), alert(1, 'Doublon'), ...many] });
    await seed(app, {
      'civora.following': { followed: ['epinal'], current: 'epinal', declined: [] },
    });
    const expected = ['Première', ...many.slice(0, 99).map((a) => a.title)];

    const page = await app.open();
    await expect.poll(() => titles(page)).toEqual(expected);
    for (const [tab, heading] of [
      ['Infos', 'Infos pratiques'],
      ['Démarches', 'Démarches en ligne'],
    ]) {
      await page.locator('.tabbar').getByRole('link', { name: tab }).click();
      await expect.poll(() => page.locator('h1').first().textContent()).toBe(heading);
    }

    // Offline, the cached documents are read the same way.
    app.web.set('https://epinal.example/app/manifest.json', 'offline');
    app.web.set(REGISTRY_URL, 'offline');
    const offline = await app.open('#/');
    await expect.poll(() => titles(offline)).toEqual(expected);
    expect(await offline.getByRole('alert').count()).toBe(0);
    await app.context.close();
  });

  it('lists nothing when the manifest does not offer alerts, and never asks for them', async () => {
    const app = await appContext(browser());
    app.web.json(REGISTRY_URL, REGISTRY);
    publish(app.web, EPINAL, { alerts: [alert(1, "Coupure d'eau")] });
    app.web.json('https://epinal.example/app/manifest.json', {
      name: 'Épinal',
      site_url: 'https://epinal.example/',
      sections: ['practical_info'],
    });
    await seed(app, {
      'civora.following': { followed: ['epinal'], current: 'epinal', declined: [] },
    });
    const page = await app.open();
    await page.getByRole('link', { name: /Le site/ }).waitFor();
    expect(await page.locator('.alerts-section').count()).toBe(0);
    expect(app.web.requested('https://epinal.example/app/alerts.json')).toEqual([]);
    await app.context.close();
  });
});
