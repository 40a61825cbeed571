// The registry read, checked and indexed by the worker where the user meets it: the picker over
// a long list, while the user types, and a worker that cannot start.
import { beforeAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import type { Collectivite } from '@civora/documents';
import { bigRegistry } from '../tools/bigRegistry';
import {
  appContext,
  storedRegistryLength,
  storedRegistryText,
  useBrowser,
  REGISTRY_URL,
  type AppContext,
} from './harness';

const browser = useBrowser();
let registry: Collectivite[];

beforeAll(() => {
  registry = bigRegistry().slice(0, 4000);
});

// Before any page script: how each registry worker started fared.
const WATCH_WORKERS = `
  window.__workers = [];
  const Started = window.Worker;
  window.Worker = class extends Started {
    constructor(...args) {
      super(...args);
      const record = { failed: false, answers: 0 };
      window.__workers.push(record);
      this.addEventListener('error', () => (record.failed = true));
      // An answer's long texts come ahead of it, one message each.
      this.addEventListener('message', (event) => {
        if ('outcome' in event.data) record.answers += 1;
      });
    }
  };`;

const workers = (page: Page) =>
  page.evaluate(
    () =>
      (window as unknown as { __workers: Array<{ failed: boolean; answers: number }> }).__workers,
  );
const search = (page: Page) => page.locator('#search');
const rows = (page: Page) => page.locator('section[aria-labelledby="others-title"] li');

/** A profile that has stored `registry` once; `breakWorker` answers the worker's script with 404. */
async function storedProfile(breakWorker: boolean): Promise<AppContext> {
  const app = await appContext(browser(), undefined, { initScript: WATCH_WORKERS });
  if (breakWorker) {
    await app.context.route('**/assets/registry.worker-*.js', (route) =>
      route.fulfill({ status: 404, body: '' }),
    );
  }
  app.web.json(REGISTRY_URL, registry);
  const page = await app.open();
  await expect.poll(async () => (await storedRegistryLength(page)) ?? 0).toBeGreaterThan(0);
  await page.close();
  return app;
}

/** What the picker and the stored copy show for a query, once the list has come. */
async function shown(page: Page, query: string) {
  await search(page).fill(query);
  await rows(page).first().waitFor();
  return {
    count: await rows(page).first().getAttribute('aria-setsize'),
    first: await rows(page).locator('.choice > span:first-of-type').allTextContents(),
    stored: await storedRegistryText(page),
  };
}

describe('the registry worker', () => {
  it('keeps the query, the focus and the scroll position when a refresh lands while the user types', async () => {
    const app = await storedProfile(false);
    // The next start's refresh is held back, and brings one entry more, listed last.
    let release!: () => void;
    const added = { ...registry[0]!, slug: 'zsa-nouvelle', name: 'Zsa Nouvelle', epci: null };
    app.web.set(REGISTRY_URL, {
      json: [...registry, added],
      gate: new Promise<void>((resolve) => (release = resolve)),
    });
    const page = await app.open();
    await search(page).click();
    await page.keyboard.type('sa');
    await rows(page).first().waitFor();
    const before = Number(await rows(page).first().getAttribute('aria-setsize'));
    // Scrolled down the list, the field still in view: typing then scrolls nothing by itself.
    await page.evaluate(() => window.scrollTo(0, 120));
    const scrolled = await page.evaluate(() => window.scrollY);
    expect(scrolled).toBe(120);

    release();
    for (const key of ['i', 'Backspace', 'i', 'Backspace']) await page.keyboard.press(key);
    await expect
      .poll(async () => Number(await rows(page).first().getAttribute('aria-setsize')))
      .toBe(before + 1);
    expect(await search(page).inputValue()).toBe('sa');
    expect(await page.evaluate(() => document.activeElement?.id)).toBe('search');
    expect(await page.evaluate(() => window.scrollY)).toBe(scrolled);
    expect(await workers(page)).toEqual([{ failed: false, answers: 2 }]);
    await app.context.close();
  });

  it('falls back to the page when the worker cannot start, with the same list and stored copy', async () => {
    const working = await storedProfile(false);
    const broken = await storedProfile(true);
    const pages = [await working.open(), await broken.open()];
    const [withWorker, without] = [await shown(pages[0]!, 'sai'), await shown(pages[1]!, 'sai')];
    expect(withWorker.first.length).toBeGreaterThan(3);
    expect(without).toEqual(withWorker);
    expect(await workers(pages[0]!)).toMatchObject([{ failed: false }]);
    expect(await workers(pages[1]!)).toMatchObject([{ failed: true, answers: 0 }]);
    await working.context.close();
    await broken.context.close();
  });
});
