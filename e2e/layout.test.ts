// The screens at the window's minimum size and at its default size, used as a new user would:
// long names, the keyboard only, a pale brand colour, failures, long content.
import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { useBrowser } from './harness';
import {
  LONG_COMMUNE,
  LONG_EPCI,
  SIZES,
  layoutWorld,
  openAt,
  type Size,
  type WorldOptions,
} from './layoutWorld';
import { box } from './measure';

const browser = useBrowser();

const FIRST_START = { followed: [], current: null };

async function open(
  size: Size,
  fragment: string,
  ready: (page: Page) => Promise<unknown>,
  options: WorldOptions = {},
): Promise<Page> {
  const app = await layoutWorld(browser(), options);
  return openAt(app, size, fragment, ready);
}

const done = (page: Page) => page.context().close();

const heading = (page: Page, name: string) => page.getByRole('heading', { name, exact: true });

const homeReady = (page: Page) =>
  page.getByRole('heading', { name: 'Recevoir les alertes ?' }).waitFor();
const pickerReady = (page: Page) => page.getByRole('button', { name: /^Golbey/ }).waitFor();

const sidewaysScroll = (page: Page) =>
  page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);

describe.each(SIZES)('at $width × $height', (size) => {
  describe('long names', () => {
    it('never make a screen scroll sideways', async () => {
      const screens: Array<[string, (page: Page) => Promise<unknown>, WorldOptions?]> = [
        ['#/collectivites', pickerReady],
        [
          '#/',
          (page) => page.getByRole('button', { name: /^Golbey/ }).waitFor(),
          { following: FIRST_START },
        ],
        ['#/', homeReady],
        ['#/demarches', (page) => heading(page, 'Démarches en ligne').waitFor()],
        ['#/infos-pratiques', (page) => heading(page, 'Infos pratiques').waitFor()],
      ];
      const wide: string[] = [];
      for (const [fragment, ready, options] of screens) {
        const page = await open(size, fragment, ready, options);
        if ((await sidewaysScroll(page)) > 0) wide.push(fragment);
        if (options?.following === FIRST_START) {
          // The proposal names the long-named intercommunalité in its heading.
          await page.getByRole('button', { name: new RegExp(`^${LONG_COMMUNE.name}`) }).click();
          await heading(page, `Suivre aussi ${LONG_EPCI.name} ?`).waitFor();
          if ((await sidewaysScroll(page)) > 0) wide.push('proposal');
        }
        await done(page);
      }
      expect(wide).toEqual([]);
    });

    it('line up in the picker whether or not their row has a logo', async () => {
      const page = await open(size, '#/collectivites', pickerReady);
      for (const list of await page.locator('ul.list').all()) {
        const lefts = await list
          .locator('.choice > span:first-of-type')
          .evaluateAll((names) =>
            names.map((name) => Math.round(name.getBoundingClientRect().left)),
          );
        expect(lefts.length).toBeGreaterThan(1);
        expect(new Set(lefts).size, `name columns ${lefts.join(', ')}`).toBe(1);
      }
      await done(page);
    });

    it('keep each "Ne plus suivre" with its own row', async () => {
      const page = await open(size, '#/collectivites', pickerReady);
      const rows = await page.locator('li.row').all();
      expect(rows.length).toBeGreaterThan(1);
      for (const [index, row] of rows.entries()) {
        const choice = await box(row.locator('.choice'));
        const unfollow = await box(row.getByRole('button', { name: /^Ne plus suivre/ }));
        const middle = (unfollow.top + unfollow.bottom) / 2;
        if (middle > choice.top && middle < choice.bottom) continue; // beside its choice
        // Under its choice: nearer to it, clearly, than to the next row.
        const next = rows[index + 1] ? await box(rows[index + 1]!.locator('.choice')) : null;
        const within = unfollow.top - choice.bottom;
        expect(within).toBeGreaterThanOrEqual(0);
        if (next)
          expect(next.top - unfollow.bottom).toBeGreaterThanOrEqual(3 * Math.max(within, 4));
      }
      await done(page);
    });
  });
});
