// Time from a keystroke in the picker's search field to the next paint, over a registry of
// every French commune and intercommunalité, in Chromium.
import { afterAll, beforeAll, it } from 'vitest';
import type { Browser, Locator, Page } from 'playwright-core';
import { bigRegistry } from '../tools/bigRegistry';
import { appContext, launchBrowser, REGISTRY_URL } from './harness';

const ROUNDS = 10;
let browser: Browser;
let page: Page;
let search: Locator;

beforeAll(async () => {
  browser = await launchBrowser();
  const app = await appContext(browser);
  const registry = bigRegistry();
  app.web.json(REGISTRY_URL, registry);
  page = await app.open();
  // By id: resolving a label makes Playwright name every one of the rows.
  search = page.locator('#search');
  const t0 = Date.now();
  await page
    .locator('.list .choice')
    .nth(registry.length - 1)
    .waitFor({ timeout: 240_000 });
  console.log(`${registry.length} entries: every row drawn ${Date.now() - t0} ms after start-up`);
  // For the next trusted input event, the time until the frame after it has been painted.
  await page.evaluate(() => {
    document.addEventListener(
      'input',
      () => {
        const t = performance.now();
        (window as unknown as { paint: Promise<number> }).paint = new Promise((resolve) =>
          requestAnimationFrame(() => setTimeout(() => resolve(performance.now() - t))),
        );
      },
      true,
    );
  });
});

afterAll(async () => {
  await browser?.close();
});

async function measure(prepare: string, key: string): Promise<string> {
  const samples: number[] = [];
  for (let i = 0; i < ROUNDS; i++) {
    await search.fill(prepare);
    await page.waitForTimeout(100);
    await search.press(key);
    samples.push(
      await page.evaluate(() => (window as unknown as { paint: Promise<number> }).paint),
    );
  }
  samples.sort((a, b) => a - b);
  const median = samples[Math.floor(samples.length / 2)]!;
  return `median ${median.toFixed(1)} ms, max ${samples.at(-1)!.toFixed(1)} ms over ${ROUNDS}`;
}

it('prints input-to-paint for a 3-letter query and for the empty query', async () => {
  console.log(`third letter of "sai": ${await measure('sa', 'i')}`);
  console.log(`back to the empty query: ${await measure('s', 'Backspace')}`);
});
