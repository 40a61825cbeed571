import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { decodeRegistry } from '../web/lib/registry/prepare/codec';
import {
  appContext,
  gate,
  useBrowser,
  REGISTRY_URL,
  storedJson,
  storedRegistryText,
} from './harness';
import { EPINAL, NANCY, publish, REGISTRY, seed } from './fixtures';

/** The entries of the registry stored by the page, or null when none is. */
async function storedRegistry(page: Page) {
  const stored = await storedRegistryText(page);
  return stored === null ? null : (decodeRegistry(JSON.parse(stored)) as unknown[]);
}

const published = [
  {
    slug: 'epinal',
    name: 'Épinal',
    type: 'commune',
    epci: 'ca-epinal',
    site: 'https://epinal.example/',
    extra: 'dropped',
  },
  {
    slug: 'ca-epinal',
    name: "Communauté d'agglomération d'Épinal",
    type: 'epci',
    site: 'https://agglo.example/',
  },
  { slug: 'bad', name: '   ', type: 'commune', site: 'https://bad.example/' },
];

const browser = useBrowser();

describe('registry at start-up', () => {
  it('shows the built-in list until the refresh lands, then the published list, stored', async () => {
    const held = gate();
    const app = await appContext(browser());
    app.web.set(REGISTRY_URL, { json: published, gate: held.promise });
    const page = await app.open();

    await expect.poll(() => page.getByText('Démo Collectivité').count()).toBe(1);
    expect(await storedRegistry(page)).toBeNull();

    held.release();
    await expect.poll(() => page.getByText('Épinal', { exact: true }).count()).toBe(1);
    expect(await page.getByText('Démo Collectivité').count()).toBe(0);
    expect(await storedRegistry(page)).toEqual([
      {
        slug: 'epinal',
        name: 'Épinal',
        type: 'commune',
        epci: 'ca-epinal',
        site: 'https://epinal.example/',
        portal: null,
        logo: null,
      },
      {
        slug: 'ca-epinal',
        name: "Communauté d'agglomération d'Épinal",
        type: 'epci',
        epci: null,
        site: 'https://agglo.example/',
        portal: null,
        logo: null,
      },
    ]);

    // The next start uses the stored copy at once, even when the registry host is down.
    app.web.set(REGISTRY_URL, 'offline');
    const again = await app.open();
    await expect.poll(() => again.getByText('Épinal', { exact: true }).count()).toBe(1);
    await app.context.close();
  });

  it.each([
    ['a server error', { status: 500, json: published }],
    ['a document that is not a list', { json: { items: published } }],
    ['a body that is not JSON', { body: '<html>maintenance</html>' }],
    ['no network', 'offline' as const],
  ])('keeps the registry in use after %s', async (_, answer) => {
    const app = await appContext(browser());
    app.web.json(REGISTRY_URL, published);
    const first = await app.open();
    await expect.poll(() => storedRegistry(first)).toHaveLength(2);
    await first.close();

    app.web.set(REGISTRY_URL, answer);
    const page = await app.open();
    await expect.poll(() => app.web.requested(REGISTRY_URL).length).toBe(2);
    await page.waitForTimeout(200);
    // The stored copy is read after the first frame, and may land after the failed refresh.
    await expect.poll(() => page.getByText('Épinal', { exact: true }).count()).toBe(1);
    expect(await storedRegistry(page)).toHaveLength(2);
    await app.context.close();
  });

  it.each([
    ['an empty list', []],
    ['a list with no valid entry', [{ ...NANCY, site: 'http://nancy.example/' }, { slug: 'x' }]],
  ])('keeps the registry and what the user follows when the host publishes %s', async (_, list) => {
    const app = await appContext(browser());
    app.web.json(REGISTRY_URL, list);
    publish(app.web, NANCY);
    const stored = {
      'civora.registry': REGISTRY,
      'civora.following': { followed: ['epinal', 'nancy'], current: 'nancy', declined: [] },
    };
    await seed(app, stored);

    for (let start = 1; start <= 2; start += 1) {
      const page = await app.open('#/');
      await expect.poll(() => app.web.requested(REGISTRY_URL).length).toBe(start);
      await page.waitForTimeout(200);
      expect(await page.locator('.appbar-title').textContent()).toBe('Nancy');
      expect(await storedRegistry(page)).toEqual(REGISTRY);
      expect(await storedJson(page, 'civora.following')).toEqual(stored['civora.following']);
      await page.close();
    }
    await app.context.close();
  });

  it('keeps every followed authority through a start on the built-in registry', async () => {
    const app = await appContext(browser());
    // No stored copy, as when the registry was too large to store: the built-in list stands in.
    await seed(app, {
      'civora.following': { followed: ['epinal', 'nancy'], current: 'nancy', declined: [] },
    });
    app.web.set(REGISTRY_URL, 'offline');
    const offline = await app.open('#/');
    await offline.getByRole('button', { name: /Démo Collectivité/ }).click();
    await expect
      .poll(() => storedJson(offline, 'civora.following'))
      .toEqual({
        followed: ['epinal', 'nancy', 'demo-collectivite'],
        current: 'demo-collectivite',
        declined: [],
      });
    await offline.close();

    // Back online, the published registry decides: the demonstration is not in it.
    app.web.json(REGISTRY_URL, REGISTRY);
    publish(app.web, EPINAL);
    const online = await app.open('#/');
    await expect.poll(() => online.locator('.appbar-title').textContent()).toBe('Épinal');
    await expect
      .poll(() => storedJson(online, 'civora.following'))
      .toEqual({ followed: ['epinal', 'nancy'], current: 'epinal', declined: [] });
    await app.context.close();
  });

  it('starts on the built-in registry when storage is forbidden', async () => {
    const app = await appContext(browser(), undefined, {
      initScript: `Object.defineProperty(window, 'localStorage', { get() { throw new DOMException('denied', 'SecurityError'); } });`,
    });
    app.web.set(REGISTRY_URL, 'offline');
    const errors: string[] = [];
    const page = await app.context.newPage();
    page.on('pageerror', (error) => errors.push(error.message));
    await page.goto('https://civora.localhost/');
    await expect.poll(() => page.getByText('Démo Collectivité').count()).toBe(1);
    expect(errors).toEqual([]);
    await app.context.close();
  });
});
