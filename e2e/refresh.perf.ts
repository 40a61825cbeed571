// Start-up over the national registry in Chromium, as the user meets it: main-thread long tasks
// in the first minute, the longest after the first frame, and input to next paint while a
// refresh that changed the registry is read, checked, stored and applied. Figures only.
import { appendFileSync } from 'node:fs';
import { afterAll, beforeAll, it } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import { bigRegistry } from '../tools/bigRegistry';
import {
  appContext,
  launchBrowser,
  registryInDatabase,
  REGISTRY_URL,
  storedRegistryLength,
  type AppContext,
} from './harness';

const WATCH_SECONDS = Number(process.env.CIVORA_BENCH_WATCH_SECONDS ?? 60);

let browser: Browser;
let app: AppContext;
const registry = bigRegistry();

function summarise(figure: string, measured: string, goal: string): void {
  console.log(`${figure}: ${measured} (goal ${goal})`);
  const file = process.env.CIVORA_BENCH_SUMMARY;
  if (file) appendFileSync(file, `${figure}\t${measured}\t${goal}\n`);
}

// Before any page script: long tasks, and for each input the time to the next
// frame after it.
const PROBES = `
  window.__longTasks = [];
  new PerformanceObserver((list) => {
    for (const e of list.getEntries()) window.__longTasks.push([e.startTime, e.duration]);
  }).observe({ type: 'longtask', buffered: true });
  window.__paints = [];
  document.addEventListener('input', () => {
    const t = performance.now();
    requestAnimationFrame(() => setTimeout(() => window.__paints.push(performance.now() - t)));
  }, true);`;

interface Probe {
  __longTasks: Array<[number, number]>;
  __paints: number[];
}

const probe = (page: Page) =>
  page.evaluate(() => {
    const { __longTasks, __paints } = window as unknown as Probe;
    // The first frame with the page's content: the first paint is the empty background, drawn
    // before the page's script runs, as the desktop host's first frame comes after it.
    const paint = performance.getEntriesByName('first-contentful-paint')[0]?.startTime ?? 0;
    return { longTasks: __longTasks, paints: __paints, firstFrame: paint };
  });

beforeAll(async () => {
  browser = await launchBrowser();
  // One profile: its first start stores the registry, every start measured comes after. (A copy
  // carried to another profile would be written back by the page's thread as it starts.)
  app = await appContext(browser, undefined, { initScript: PROBES });
  app.web.json(REGISTRY_URL, registry);
  const page = await app.open();
  await registryInDatabase(page);
  await page.close();
});

afterAll(async () => {
  await app?.context.close();
  await browser?.close();
});

it('prints long tasks over the first minute, the refresh unchanged', async () => {
  app.web.json(REGISTRY_URL, registry);
  const page = await app.open();
  await page.locator('#search').waitFor();
  await page.waitForTimeout(WATCH_SECONDS * 1000);
  const { longTasks, firstFrame } = await probe(page);
  const inWatch = longTasks.filter(([start]) => start < WATCH_SECONDS * 1000);
  const total = inWatch.reduce((sum, [, duration]) => sum + duration, 0);
  const after = inWatch.filter(([start]) => start >= firstFrame).map(([, d]) => d);
  summarise(
    `Chromium: long tasks in the first ${WATCH_SECONDS} s, national registry stored, refresh unchanged`,
    `${(total / 1000).toFixed(2)} s in ${inWatch.length} tasks; longest after the first frame ` +
      `${Math.round(Math.max(0, ...after))} ms (${after.filter((d) => d > 100).length} over 100 ms)`,
    '<= 0.5 s, none over 100 ms after the first frame',
  );
  await page.close();
});

it('prints input to next paint while a changed registry is refreshed', async () => {
  let release!: () => void;
  const changed = registry.map((entry, i) => (i === 100 ? { ...entry, name: 'Zzz' } : entry));
  app.web.set(REGISTRY_URL, {
    json: changed,
    gate: new Promise<void>((resolve) => (release = resolve)),
  });
  const page = await app.open();
  const search = page.locator('#search');
  await page.locator('section[aria-labelledby="others-title"] li').first().waitFor();
  await search.click();
  const before = await storedRegistryLength(page);
  const { longTasks: earlier } = await probe(page);
  release();
  // Keys pressed about every 50 ms from the answer's release until the new list is in use.
  const started = Date.now();
  let landed = false;
  for (let k = 0; !landed && Date.now() - started < 60_000; k++) {
    await page.keyboard.press(k % 2 === 0 ? 's' : 'Backspace');
    await page.waitForTimeout(50);
    landed = (await storedRegistryLength(page)) !== before;
  }
  await page.waitForTimeout(1000);
  const { paints, longTasks } = await probe(page);
  const during = longTasks.slice(earlier.length).map(([, d]) => d);
  const sorted = [...paints].sort((a, b) => a - b);
  summarise(
    'Chromium: input to next paint while a changed national registry is refreshed',
    `median ${sorted[sorted.length >> 1]?.toFixed(1)} ms, worst ${sorted.at(-1)?.toFixed(1)} ms ` +
      `over ${paints.length} keys; long tasks meanwhile ${during.length}, longest ` +
      `${Math.round(Math.max(0, ...during))} ms`,
    '<= 16 ms median, <= 50 ms worst',
  );
  await page.close();
});
