// The picker over a registry of every French commune and intercommunalité, in Chromium: input to
// next paint, main-thread work after start-up, DOM size, heap and the stored registry's size.
// Figures only, nothing passes or fails on them; they depend on the machine's load.
import { appendFileSync } from 'node:fs';
import { afterAll, beforeAll, it } from 'vitest';
import type { Browser, BrowserContext, Locator, Page } from 'playwright-core';
import { bigRegistry } from '../tools/bigRegistry';
import {
  appContext,
  launchBrowser,
  registryInDatabase,
  REGISTRY_URL,
  storedRegistryLength,
} from './harness';

const ROUNDS = 10;
// How long main-thread work after start-up is watched; a shorter watch for a quick look.
const WATCH_SECONDS = Number(process.env.CIVORA_BENCH_WATCH_SECONDS ?? 60);

let browser: Browser;
let context: BrowserContext;
let page: Page;
let search: Locator;
let storedLength: number;

/** A row of the summary table that scripts/bench.sh prints at the end. */
function summarise(figure: string, measured: string, goal: string): void {
  console.log(`${figure}: ${measured} (goal ${goal})`);
  const file = process.env.CIVORA_BENCH_SUMMARY;
  if (file) appendFileSync(file, `${figure}\t${measured}\t${goal}\n`);
}

const median = (values: number[]) => [...values].sort((a, b) => a - b)[values.length >> 1]!;

// Before any page script: every long task, and every input event slower than 16 ms (the least
// that Event Timing reports), with their start.
const OBSERVERS = `
  window.__longTasks = [];
  new PerformanceObserver((list) => {
    for (const entry of list.getEntries()) window.__longTasks.push([entry.startTime, entry.duration]);
  }).observe({ type: 'longtask', buffered: true });
  window.__events = [];
  new PerformanceObserver((list) => {
    for (const entry of list.getEntries()) window.__events.push([entry.startTime, entry.duration]);
  }).observe({ type: 'event', durationThreshold: 16, buffered: true });
  document.addEventListener('input', () => {
    const t = performance.now();
    window.__paint = new Promise((resolve) =>
      requestAnimationFrame(() => setTimeout(() => resolve(performance.now() - t))));
  }, true);`;

interface Probe {
  __longTasks: Array<[number, number]>;
  __events: Array<[number, number]>;
  __paint: Promise<number>;
}

/**
 * The most characters one localStorage value may hold at the page's origin, probed in a profile
 * of its own: the megabytes written meanwhile would slow the measured profile's next start.
 */
async function localStorageQuota(): Promise<number> {
  const probing = await appContext(browser);
  const page = await probing.open();
  const quota = await page.evaluate(() => {
    let low = 0;
    let high = 20_000_000;
    while (low < high) {
      const middle = Math.ceil((low + high) / 2);
      try {
        localStorage.setItem('quota-probe', 'x'.repeat(middle));
        low = middle;
      } catch {
        high = middle - 1;
      }
    }
    localStorage.removeItem('quota-probe');
    return low;
  });
  await probing.context.close();
  return quota;
}

beforeAll(async () => {
  browser = await launchBrowser();
  const registry = bigRegistry();
  // A first run stores the national registry; the measured run starts from it, as every start
  // after the first does, and refreshes it from the registry host.
  // One profile: a copy carried to another would be written back by the page's thread as it starts.
  const first = await appContext(browser, undefined, { initScript: OBSERVERS });
  first.web.json(REGISTRY_URL, registry);
  const seeding = await first.open();
  await registryInDatabase(seeding);
  storedLength = (await storedRegistryLength(seeding))!;
  await seeding.close();

  context = first.context;
  page = await first.open();
  search = page.locator('#search');
  await search.waitFor();
});

afterAll(async () => {
  await browser?.close();
});

async function measure(prepare: string, key: string): Promise<string> {
  const paints: number[] = [];
  const events: number[] = [];
  for (let i = 0; i < ROUNDS; i++) {
    await search.fill(prepare);
    await page.waitForTimeout(100);
    const t0 = await page.evaluate(() => performance.now());
    await search.press(key);
    paints.push(await page.evaluate(() => (window as unknown as Probe).__paint));
    await page.waitForTimeout(100);
    const slow = await page.evaluate(
      (since) => (window as unknown as Probe).__events.filter(([start]) => start >= since),
      t0,
    );
    // An input that Event Timing did not report took less than 16 ms: counted as 0 here.
    events.push(Math.max(0, ...slow.map(([, duration]) => duration)));
  }
  const slowest = Math.max(...events);
  const eventMedian = median(events);
  return (
    `Event Timing median ${eventMedian < 16 ? '< 16' : eventMedian} ms ` +
    `(${events.filter((d) => d >= 16).length} of ${ROUNDS} at 16 ms or more, slowest ` +
    `${slowest < 16 ? '< 16' : slowest} ms); frame after the input: median ` +
    `${median(paints).toFixed(1)} ms, max ${Math.max(...paints).toFixed(1)} ms`
  );
}

it('prints the picker figures with the national registry', async () => {
  await page.waitForTimeout(WATCH_SECONDS * 1000);
  const busy = await page.evaluate(
    (limit) =>
      (window as unknown as Probe).__longTasks
        .filter(([start]) => start < limit)
        .reduce((sum, [, duration]) => sum + duration, 0),
    WATCH_SECONDS * 1000,
  );
  summarise(
    `main thread busy after start-up on the picker (long tasks, first ${WATCH_SECONDS} s)`,
    `${(busy / 1000).toFixed(2)} s`,
    '<= 0.5 s',
  );
  summarise(
    'DOM elements on the picker',
    String(await page.evaluate(() => document.getElementsByTagName('*').length)),
    '<= 2,000',
  );
  const cdp = await context.newCDPSession(page);
  await cdp.send('HeapProfiler.collectGarbage');
  const heap = await cdp.send('Runtime.getHeapUsage');
  summarise('page heap', `${(heap.usedSize / 2 ** 20).toFixed(1)} MiB`, '<= 20 MiB');

  summarise('input to next paint, third letter of "sai"', await measure('sa', 'i'), '<= 16 ms');
  summarise('back to the empty query', await measure('s', 'Backspace'), '<= 16 ms');

  // Kept in IndexedDB; the share of localStorage it would take where IndexedDB fails. Probed
  // last: the browser takes seconds to settle the megabytes the probe writes, and the measured
  // page, started meanwhile, ran its first script 250 ms longer (325 ms against 78).
  const quota = await localStorageQuota();
  summarise(
    'registry copy stored (IndexedDB; localStorage where IndexedDB fails)',
    `${storedLength.toLocaleString('en')} characters, ` +
      `${((100 * storedLength) / quota).toFixed(1)} % of the quota ` +
      `(${quota.toLocaleString('en')} one-byte characters in Chromium)`,
    'stored, <= 40 % of the quota',
  );
});
