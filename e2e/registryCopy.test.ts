// Where the page keeps its copy of the registry: IndexedDB, with the copy earlier versions kept in
// localStorage moved there, and localStorage still where IndexedDB refuses it.
import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { appContext, gate, storedRegistryText, useBrowser, REGISTRY_URL } from './harness';
import { NANCY, REGISTRY, seed } from './fixtures';

const browser = useBrowser();

const kept = (page: Page) =>
  page.evaluate(() => ({
    copy: localStorage.getItem('civora.registry'),
    mark: localStorage.getItem('civora.registryInDatabase'),
  }));
const row = (page: Page, name: string) => page.getByText(name, { exact: true });

// Before any page script: the database is taken at a version this page does not know, so every
// opening of it by the page or its worker fails.
const DATABASE_REFUSED = `
  if (location.pathname !== '/blank') indexedDB.open('civora', 99);`;

// Before any page script: the database is held open in an upgrade that never ends, so every
// other opening of it waits.
const DATABASE_HELD = `
  if (location.pathname !== '/blank') {
    indexedDB.open('civora', 1).onupgradeneeded = (event) => {
      const store = event.target.result.createObjectStore('held');
      const keep = () => (store.get(0).onsuccess = keep);
      keep();
    };
  }`;

describe('the stored registry copy', () => {
  it('is moved from localStorage to IndexedDB once read, and read from there at the next start', async () => {
    const app = await appContext(browser());
    // The registry host never answers: every list shown comes from the stored copy.
    app.web.set(REGISTRY_URL, { json: [NANCY], gate: gate().promise });
    await seed(app, { 'civora.registry': REGISTRY });
    const first = await app.open();
    await row(first, 'Golbey').waitFor();
    await expect.poll(() => kept(first)).toEqual({ copy: null, mark: '1' });
    expect(await storedRegistryText(first)).toBe(JSON.stringify(REGISTRY));
    await first.close();

    const again = await app.open();
    await row(again, 'Golbey').waitFor();
    expect(await row(again, 'Épinal').count()).toBe(1);
    expect(await kept(again)).toEqual({ copy: null, mark: '1' });
    await app.context.close();
  });

  it.each([
    ['refused', DATABASE_REFUSED],
    ['held by another connection', DATABASE_HELD],
  ])(
    'stays in localStorage, and a refresh is stored there, where IndexedDB is %s',
    async (_, initScript) => {
      const app = await appContext(browser(), undefined, { initScript });
      const held = gate();
      app.web.set(REGISTRY_URL, { json: [NANCY], gate: held.promise });
      await seed(app, { 'civora.registry': REGISTRY });
      const page = await app.open();
      await row(page, 'Golbey').waitFor();
      expect(await kept(page)).toEqual({ copy: JSON.stringify(REGISTRY), mark: null });

      held.release();
      await expect.poll(() => row(page, 'Golbey').count()).toBe(0);
      await expect
        .poll(async () => JSON.parse((await kept(page)).copy ?? 'null') as unknown)
        .toMatchObject({ slug: [NANCY.slug] });
      expect((await kept(page)).mark).toBeNull();
      await page.close();

      app.web.set(REGISTRY_URL, 'offline');
      const again = await app.open();
      await row(again, 'Nancy').waitFor();
      expect(await row(again, 'Épinal').count()).toBe(0);
      await app.context.close();
    },
    // A database held elsewhere is waited for twice, 10 s each: the copy moved, then the refresh.
    120_000,
  );
});
