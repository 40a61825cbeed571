import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser } from 'playwright-core';
import { appContext, launchBrowser, REGISTRY_URL } from './harness';
import { EPINAL, publish, REGISTRY, seed } from './fixtures';

let browser: Browser;
beforeAll(async () => {
  browser = await launchBrowser();
});
afterAll(async () => {
  await browser.close();
});

// What the desktop host puts on the page before any page script: its flag and a bridge, here
// one that records what it is asked.
const DESKTOP_HOST = `
  Object.defineProperty(window, '__CIVORA_HOST__', { value: true });
  window.__opened = [];
  Object.defineProperty(window, '__CIVORA_BRIDGE__', {
    value: { invoke: async (command, args) => { window.__opened.push([command, args]); return null; } },
  });`;

async function onDemarches(initScript?: string) {
  const app = await appContext(browser, undefined, initScript ? { initScript } : {});
  app.web.json(REGISTRY_URL, REGISTRY);
  publish(app.web, EPINAL);
  app.web.set('https://epinal.example/portail', { body: '<h1>Portail</h1>' });
  await seed(app, {
    'civora.registry': REGISTRY,
    'civora.following': { followed: ['epinal'], current: 'epinal', declined: [] },
  });
  const page = await app.open('#/demarches');
  return { app, page, portal: page.getByRole('link', { name: /Ouvrir le portail des démarches/ }) };
}

describe('external links', () => {
  it('inside the desktop host go to the host URL opener and leave the page where it is', async () => {
    const { app, page, portal } = await onDemarches(DESKTOP_HOST);
    await portal.click();
    await expect
      .poll(() => page.evaluate(() => (window as unknown as { __opened: unknown[] }).__opened))
      .toEqual([['plugin:opener|open_url', { url: 'https://epinal.example/portail' }]]);
    expect(page.url()).toBe('https://civora.localhost/#/demarches');
    expect(app.context.pages()).toHaveLength(1);
    await app.context.close();
  });

  it('in an ordinary browser open in a new window as the link says', async () => {
    const { app, page, portal } = await onDemarches();
    const popup = page.waitForEvent('popup');
    await portal.click();
    expect((await popup).url()).toBe('https://epinal.example/portail');
    expect(page.url()).toBe('https://civora.localhost/#/demarches');
    await app.context.close();
  });
});
