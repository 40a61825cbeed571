// The screens at the window's minimum size and at its default size, used as a new user would:
// long names, the keyboard only, a pale brand colour, failures, long content.
import { describe, expect, it } from 'vitest';
import type { Locator, Page } from 'playwright-core';
import { gate, useBrowser } from './harness';
import { documentBase, EPINAL, manifestOf, seed } from './fixtures';
import {
  LONG_COMMUNE,
  LONG_EPCI,
  SIZES,
  layoutWorld,
  openAt,
  type Size,
  type WorldOptions,
} from './layoutWorld';
import { backgroundOf, box, contrast, intersects, parseColour, pixel, type Box } from './measure';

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

const isFocused = (locator: Locator) =>
  locator.evaluate((element) => element === document.activeElement);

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

  describe('keyboard focus', () => {
    /** Every Tab stop of the page, forwards then backwards, with what hides it. */
    async function hiddenStops(page: Page): Promise<string[]> {
      const hidden: string[] = [];
      for (const key of ['Tab', 'Shift+Tab']) {
        await page.evaluate(() => (document.activeElement as HTMLElement | null)?.blur());
        for (let stop = 0; stop < 40; stop += 1) {
          await page.keyboard.press(key);
          const seen = await page.evaluate(() => {
            const element = document.activeElement;
            if (!element || element === document.body) return null;
            const rect = (e: Element) => {
              const { top, right, bottom, left } = e.getBoundingClientRect();
              return { top, right, bottom, left };
            };
            return {
              name: `${element.tagName} ${element.textContent?.trim().slice(0, 40)}`,
              inBar: element.closest('.appbar, .tabbar') !== null,
              rect: rect(element),
              bars: [...document.querySelectorAll('.appbar, .tabbar')].map(rect),
              height: window.innerHeight,
            };
          });
          if (seen === null) break; // past the last stop
          if (seen.inBar) continue;
          // The ring is drawn 2px outside the control and is 3px wide.
          const ring: Box = {
            top: seen.rect.top - 5,
            right: seen.rect.right + 5,
            bottom: seen.rect.bottom + 5,
            left: seen.rect.left - 5,
          };
          const covered = seen.bars.some((bar) => intersects(ring, bar));
          if (covered || ring.top < 0 || ring.bottom > seen.height)
            hidden.push(`${key}: ${seen.name}`);
        }
      }
      return hidden;
    }

    it('never leaves a control of the home screen under the app bar or the tab bar', async () => {
      const page = await open(size, '#/', homeReady);
      expect(await hiddenStops(page)).toEqual([]);
      await done(page);
    });

    it('moves to the proposal when choosing a commune brings it, then to the home screen', async () => {
      const page = await open(size, '#/collectivites', pickerReady, { following: FIRST_START });
      await page.getByRole('button', { name: new RegExp(`^${LONG_COMMUNE.name}`) }).focus();
      await page.keyboard.press('Enter');
      const proposal = heading(page, `Suivre aussi ${LONG_EPCI.name} ?`);
      await proposal.waitFor();
      await expect.poll(() => isFocused(proposal)).toBe(true);

      await page.getByRole('button', { name: 'Non merci' }).focus();
      await page.keyboard.press('Enter');
      await homeReady(page);
      await expect.poll(() => isFocused(page.locator('main h1'))).toBe(true);
      await done(page);
    });

    it('moves to the picker heading when a followed row goes away', async () => {
      const page = await open(size, '#/collectivites', pickerReady);
      // The locator's press focuses the button and presses Enter on it, found again if a
      // registry refresh landing meanwhile drew the rows anew.
      await page
        .getByRole('button', { name: new RegExp(`^Ne plus suivre\\s*${EPINAL.name}$`) })
        .press('Enter');
      await expect.poll(() => page.locator('li.row').count()).toBe(1);
      await expect.poll(() => isFocused(heading(page, 'Civora'))).toBe(true);
      await done(page);
    });

    it("stays on the picker control it was given when the current authority's documents arrive", async () => {
      const app = await layoutWorld(browser());
      const held = gate();
      app.web.set(`${documentBase(LONG_COMMUNE)}app/manifest.json`, {
        json: manifestOf(LONG_COMMUNE),
        gate: held.promise,
      });
      const page = await openAt(app, size, '#/collectivites', pickerReady);
      const unfollow = page.getByRole('button', {
        name: new RegExp(`^Ne plus suivre\\s*${EPINAL.name}$`),
      });
      await unfollow.focus();
      held.release();
      await expect
        .poll(() => page.evaluate(() => localStorage.getItem('civora.tenant.saint-remy')))
        .not.toBeNull();
      // The key goes to whatever has the focus now, as a user's next key would.
      await page.keyboard.press('Enter');
      await expect.poll(() => page.locator('li.row').count()).toBe(1);
      await done(page);
    });

    it.each(['Non merci', 'Recevoir les alertes'])(
      'moves to the home heading when "%s" takes the offer away',
      async (label) => {
        const page = await open(size, '#/', homeReady);
        await page.getByRole('button', { name: label, exact: true }).focus();
        await page.keyboard.press('Enter');
        await expect.poll(() => page.locator('.offer').count()).toBe(0);
        await expect.poll(() => isFocused(page.locator('main h1'))).toBe(true);
        await done(page);
      },
    );

    it('stays on "Recevoir les alertes" when the subscription is refused', async () => {
      const page = await open(size, '#/', homeReady, { permission: 'denied' });
      const button = page.getByRole('button', { name: 'Recevoir les alertes', exact: true });
      await button.focus();
      await page.keyboard.press('Enter');
      await page.locator('.offer [role=alert]').waitFor();
      await expect.poll(() => isFocused(button)).toBe(true);
      await done(page);
    });

    it('stays on the alert tile while it switches between its two states', async () => {
      const app = await layoutWorld(browser());
      await seed(app, { [`civora.notifications.${LONG_COMMUNE.slug}`]: 'declined' });
      const subscribeTile = (page: Page) =>
        page.getByRole('button', { name: 'Recevoir les alertes en notification' });
      const page = await openAt(app, size, '#/', (p) => subscribeTile(p).waitFor());
      await subscribeTile(page).focus();
      await page.keyboard.press('Enter');
      const unsubscribe = page.getByRole('button', { name: 'Ne plus recevoir les alertes' });
      await unsubscribe.waitFor();
      await expect.poll(() => isFocused(unsubscribe)).toBe(true);
      await page.keyboard.press('Enter');
      await subscribeTile(page).waitFor();
      await expect.poll(() => isFocused(subscribeTile(page))).toBe(true);
      await done(page);
    });
  });

  describe.each(['#ffffff', '#ffd500'])('with the brand colour %s', (brand) => {
    /** How far a brand-filled mark stands out from what it sits on: its fill or its border. */
    async function standsOut(mark: Locator): Promise<number> {
      const style = await mark.evaluate((element) => {
        const computed = getComputedStyle(element);
        return {
          fill: computed.backgroundColor,
          border: computed.borderTopColor,
          width: parseFloat(computed.borderTopWidth),
        };
      });
      const around = parseColour(await backgroundOf(mark.locator('xpath=..'))).rgb;
      const fill = parseColour(style.fill);
      const border = parseColour(style.border);
      return Math.max(
        fill.alpha === 1 ? contrast(fill.rgb, around) : 1,
        style.width >= 1 && border.alpha === 1 ? contrast(border.rgb, around) : 1,
      );
    }

    it('keeps the current tab, the tile icons and the brand buttons visible', async () => {
      const page = await open(size, '#/', homeReady, { brand });
      const marks: Array<[string, Locator]> = [
        ['current tab', page.locator('.tabbar a[aria-current=page] .pill')],
        ...(await page.locator('.tile-icon').all()).map((icon): [string, Locator] => [
          'tile icon',
          icon,
        ]),
        ['offer button', page.locator('.offer button.primary')],
      ];
      const ratios: Array<[string, number]> = [];
      for (const [name, mark] of marks) ratios.push([name, await standsOut(mark)]);
      await page.goto(page.url().replace(/#.*/, '#/demarches'));
      const portal = page.locator('a.button');
      await portal.waitFor();
      ratios.push(['portal button', await standsOut(portal)]);
      expect(ratios.filter(([, ratio]) => ratio < 3)).toEqual([]);
      await done(page);
    });
  });

  describe('failures', () => {
    async function looksLikeAFailure(paragraph: Locator): Promise<void> {
      const style = await paragraph.evaluate((element) => {
        const computed = getComputedStyle(element);
        return {
          bar: parseFloat(computed.borderLeftWidth),
          barColour: computed.borderLeftColor,
          text: computed.color,
        };
      });
      const own = parseColour(await backgroundOf(paragraph)).rgb;
      const around = parseColour(await backgroundOf(paragraph.locator('xpath=..'))).rgb;
      // A bar along its leading edge, as alerts have, that shows against the page and the
      // paragraph's own background; the text as readable as any other.
      expect(style.bar).toBeGreaterThanOrEqual(4);
      expect(contrast(parseColour(style.barColour).rgb, around)).toBeGreaterThanOrEqual(3);
      expect(contrast(parseColour(style.barColour).rgb, own)).toBeGreaterThanOrEqual(3);
      expect(contrast(parseColour(style.text).rgb, own)).toBeGreaterThanOrEqual(4.5);
    }

    it.each([
      ['offline', 'Le site de la collectivité est injoignable.'],
      ['not found', 'Le site de la collectivité ne répond pas (404).'],
    ] as const)('shows a tenant that is %s as a failure', async (state, message) => {
      const app = await layoutWorld(browser());
      const manifestUrl = `${LONG_COMMUNE.site}app/manifest.json`;
      if (state === 'offline') app.web.set(manifestUrl, 'offline');
      else app.web.set(manifestUrl, { status: 404, body: '' });
      const page = await openAt(app, size, '#/', (p) => p.getByText(message).waitFor());
      await looksLikeAFailure(page.locator('p[role=alert]'));
      await done(page);
    });

    it('shows a refused subscription as a failure', async () => {
      const page = await open(size, '#/', homeReady, { permission: 'denied' });
      await page.getByRole('button', { name: 'Recevoir les alertes', exact: true }).click();
      const failure = page.locator('.offer p[role=alert]');
      await failure.waitFor();
      await looksLikeAFailure(failure);
      await done(page);
    });
  });

  describe('long content', () => {
    it('shows that the alert strip above the site scrolls, and how many alerts it holds', async () => {
      const strip = (page: Page) => page.locator('.alerts-section.compact');
      const page = await open(size, '#/site', (p) => strip(p).waitFor());
      const title = strip(page).getByRole('heading', { name: 'Alertes en cours (4)' });
      const shown = await box(title);
      expect(shown.bottom - shown.top).toBeGreaterThan(10);

      const edges = async () => {
        const { top, bottom, left } = await box(strip(page));
        // Beside the level bar, left of any text; below the app bar's shadow, above the strip's
        // bottom border.
        const [above, below] = [
          await pixel(page, left + 12, top + 6),
          await pixel(page, left + 12, bottom - 3),
        ];
        return { top: Math.min(...above), bottom: Math.min(...below) };
      };
      const atStart = await edges();
      expect(atStart.top).toBeGreaterThan(245); // nothing above: plain card
      expect(atStart.bottom).toBeLessThan(235); // more below: shaded
      await strip(page).evaluate((element) => element.scrollTo(0, element.scrollHeight));
      const atEnd = await edges();
      expect(atEnd.top).toBeLessThan(235);
      expect(atEnd.bottom).toBeGreaterThan(245);
      await done(page);
    });

    it('keeps a telephone number on one line, and its link as the manifest gives it', async () => {
      const page = await open(size, '#/infos-pratiques', (p) =>
        heading(p, 'Infos pratiques').waitFor(),
      );
      const phone = page.locator('a[href^="tel:"]');
      expect(await phone.getAttribute('href')).toBe('tel:+330329685000');
      const lines = await phone.evaluate((link) => {
        const text = link.firstChild!;
        const range = document.createRange();
        range.setStart(text, text.textContent!.indexOf('+33'));
        range.setEnd(text, text.textContent!.length);
        return new Set([...range.getClientRects()].map((rect) => Math.round(rect.top))).size;
      });
      expect(lines).toBe(1);
      await done(page);
    });

    it('underlines the links of the practical information visibly', async () => {
      const page = await open(size, '#/infos-pratiques', (p) =>
        heading(p, 'Infos pratiques').waitFor(),
      );
      const links = await page.locator('.rows a').all();
      expect(links.length).toBe(2);
      for (const link of links) {
        const style = await link.evaluate((element) => {
          const computed = getComputedStyle(element);
          return { line: computed.textDecorationLine, colour: computed.textDecorationColor };
        });
        expect(style.line).toContain('underline');
        const behind = parseColour(await backgroundOf(link)).rgb;
        expect(contrast(parseColour(style.colour).rgb, behind)).toBeGreaterThanOrEqual(3);
      }
      await done(page);
    });
  });
});
