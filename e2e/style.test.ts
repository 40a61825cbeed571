// What the style sheet makes of the screens, read from Chromium's computed styles and boxes.
import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { appContext, FAKE_DESKTOP_HOST, useBrowser, REGISTRY_URL } from './harness';
import { alert, EPINAL, manifestOf, publish, REGISTRY, seed } from './fixtures';

const browser = useBrowser();

/** "#rrggbb" as Chromium writes a computed colour. */
function rgb(hex: string): string {
  const [red, green, blue] = [1, 3, 5].map((start) => parseInt(hex.slice(start, start + 2), 16));
  return `rgb(${red}, ${green}, ${blue})`;
}

const WHITE = rgb('#ffffff');
const BLACK = rgb('#000000');
const FOCUS = rgb('#0a58ca');
const INFORMATION = rgb('#1f3a5f');

/** Computed values of the first element that matches, or of one of its pseudo-elements. */
function styleOf(page: Page, selector: string, properties: string[], pseudo?: string) {
  return page
    .locator(selector)
    .first()
    .evaluate(
      (element, [names, pseudoElement]) => {
        const style = getComputedStyle(element, pseudoElement);
        return Object.fromEntries(names.map((name) => [name, style.getPropertyValue(name)]));
      },
      [properties, pseudo] as const,
    );
}

const colours = (page: Page, selector: string) =>
  styleOf(page, selector, ['background-color', 'color']);

/** Epinal's home inside the desktop host, in the brand colour given. */
async function epinalHome(themeColor: string, alerts: unknown[] = []) {
  const app = await appContext(browser(), undefined, { initScript: FAKE_DESKTOP_HOST });
  app.web.json(REGISTRY_URL, REGISTRY);
  publish(app.web, EPINAL, { manifest: manifestOf(EPINAL, { theme_color: themeColor }), alerts });
  await seed(app, {
    'civora.registry': REGISTRY,
    'civora.following': { followed: ['epinal'], current: 'epinal', declined: [] },
  });
  const page = await app.open('#/');
  await page.getByRole('button', { name: 'Recevoir les alertes' }).waitFor();
  return { app, page };
}

/** Presses Tab until the focus reaches the element, as a keyboard user would. */
async function tabTo(page: Page, selector: string): Promise<void> {
  for (let presses = 0; presses < 40; presses += 1) {
    await page.keyboard.press('Tab');
    if (await page.evaluate((s) => document.activeElement?.matches(s) ?? false, selector)) return;
  }
  throw new Error(`Tab never reached ${selector}`);
}

const RING = ['outline-style', 'outline-width', 'outline-color', 'outline-offset'];

describe('style sheet in Chromium', () => {
  it('gives the picker, where no brand is set, the page colours and the accent colour', async () => {
    const app = await appContext(browser());
    app.web.json(REGISTRY_URL, REGISTRY);
    const page = await app.open();
    await page.getByRole('button', { name: /^Épinal/ }).click();
    await page.getByRole('button', { name: 'Suivre aussi' }).waitFor();

    expect(await styleOf(page, 'html', ['background-color', 'color'])).toEqual({
      'background-color': rgb('#f1f2f5'),
      color: rgb('#17181c'),
    });
    expect(await styleOf(page, '.brand h1', ['color'])).toEqual({ color: INFORMATION });
    expect(await colours(page, 'button.primary')).toEqual({
      'background-color': INFORMATION,
      color: WHITE,
    });
    expect(await colours(page, '.card')).toEqual({
      'background-color': WHITE,
      color: rgb('#17181c'),
    });
    await app.context.close();
  });

  it.each([
    ['a dark', '#2e7d32', WHITE],
    ['a light', '#ffd400', BLACK],
  ])('writes in the contrast colour on %s brand colour', async (_, brand, onBrand) => {
    const { app, page } = await epinalHome(brand);
    const branded = { 'background-color': rgb(brand), color: onBrand };
    expect(await colours(page, '.appbar')).toEqual(branded);
    expect(await colours(page, 'button.primary')).toEqual(branded);
    await page.locator('.tabbar').getByRole('link', { name: 'Démarches' }).click();
    expect(await colours(page, 'a.button')).toEqual(branded);
    await app.context.close();
  });

  it('fills the current tab and the tile icons with a dark brand colour', async () => {
    const { app, page } = await epinalHome('#2e7d32');
    const branded = { 'background-color': rgb('#2e7d32'), color: WHITE };
    expect(await colours(page, '.tabbar a[aria-current=page] .pill')).toEqual(branded);
    expect(await colours(page, '.tile-icon')).toEqual(branded);
    expect(
      await styleOf(page, '.tabbar a:not([aria-current]) .pill', ['background-color']),
    ).toEqual({ 'background-color': 'rgba(0, 0, 0, 0)' });
    await app.context.close();
  });

  it('marks each alert with its level colour, on a bar along its leading edge and on its label', async () => {
    const { app, page } = await epinalHome('#2e7d32', [
      alert(1, 'Coupure', 'urgent'),
      alert(2, 'Tempête', 'important'),
      alert(3, 'Marché', 'information'),
    ]);
    for (const [level, colour] of [
      ['urgent', '#b00020'],
      ['important', '#8a5300'],
      ['information', '#1f3a5f'],
    ] as const) {
      const selector = `.alert-${level}`;
      expect(
        await styleOf(
          page,
          selector,
          ['position', 'top', 'bottom', 'left', 'width', 'background-color'],
          '::before',
        ),
      ).toEqual({
        position: 'absolute',
        top: '0px',
        bottom: '0px',
        left: '0px',
        width: '6px',
        'background-color': rgb(colour),
      });
      expect(await styleOf(page, `${selector} .level`, ['color', 'text-transform'])).toEqual({
        color: rgb(colour),
        'text-transform': 'uppercase',
      });
    }
    await app.context.close();
  });

  it('shows keyboard focus with a ring, drawn inside the bars, and none on a focused heading', async () => {
    const { app, page } = await epinalHome('#2e7d32');
    await tabTo(page, '.appbar a');
    expect(await styleOf(page, ':focus', RING)).toEqual({
      'outline-style': 'solid',
      'outline-width': '3px',
      'outline-color': WHITE,
      'outline-offset': '-3px',
    });
    await tabTo(page, '.tiles a');
    expect(await styleOf(page, ':focus', RING)).toEqual({
      'outline-style': 'solid',
      'outline-width': '3px',
      'outline-color': FOCUS,
      'outline-offset': '2px',
    });
    await tabTo(page, '.tabbar a:not([aria-current])');
    expect(await styleOf(page, ':focus', RING)).toEqual({
      'outline-style': 'solid',
      'outline-width': '3px',
      'outline-color': FOCUS,
      'outline-offset': '-3px',
    });
    await page.keyboard.press('Enter');
    await expect.poll(() => page.evaluate(() => document.activeElement?.tagName)).toBe('H1');
    expect(await styleOf(page, 'h1:focus', ['outline-style'])).toEqual({ 'outline-style': 'none' });
    await app.context.close();
  });

  it('fills the window on the site route: app bar, alert strip of at most 40 % scrolling inside, then the frame', async () => {
    const alerts = Array.from({ length: 12 }, (_, k) => alert(k + 1, `Alerte ${k + 1}`));
    const { app, page } = await epinalHome('#2e7d32', alerts);
    await page.setViewportSize({ width: 800, height: 600 });
    await page.getByRole('link', { name: 'Le site' }).click();
    // The frame's code comes on demand: its loading text is gone only once the frame is there.
    await page.locator('.site:not([hidden]) iframe.site-frame').waitFor();
    await page.locator('.site:not([hidden]) .frame-status').waitFor({ state: 'detached' });

    const boxes = await page.evaluate(() => {
      const box = (selector: string) => {
        const { top, bottom, left, right } = document
          .querySelector(selector)!
          .getBoundingClientRect();
        return [top, bottom, left, right].map(Math.round);
      };
      const strip = document.querySelector('.alerts-section.compact')!;
      return {
        page: document.scrollingElement!.scrollHeight,
        appbar: box('.appbar'),
        strip: box('.alerts-section.compact'),
        stripScrolls: strip.scrollHeight > strip.clientHeight,
        frame: box('.frame'),
        iframe: box('iframe.site-frame'),
      };
    });
    const appbarBottom = boxes.appbar[1]!;
    expect(boxes.page).toBe(600);
    expect(boxes.appbar[0]).toBe(0);
    expect(boxes.strip).toEqual([appbarBottom, appbarBottom + 240, 0, 800]);
    expect(boxes.stripScrolls).toBe(true);
    expect(boxes.frame).toEqual([appbarBottom + 240, 600, 0, 800]);
    expect(boxes.iframe).toEqual(boxes.frame);
    await app.context.close();
  });

  it('hides the site frame, strip and all, on the other routes although its class makes it flex', async () => {
    const { app, page } = await epinalHome('#2e7d32', [alert(1, 'Coupure')]);
    await page.getByRole('link', { name: 'Le site' }).click();
    expect(await styleOf(page, '.site', ['display'])).toEqual({ display: 'flex' });
    await page.getByRole('link', { name: 'Accueil' }).click();
    await page.locator('.site[hidden]').waitFor({ state: 'attached' });
    expect(await styleOf(page, '.site', ['display'])).toEqual({ display: 'none' });
    expect(await page.locator('.site .alerts-section').boundingBox()).toBeNull();
    expect(await page.locator('iframe.site-frame').boundingBox()).toBeNull();
    await app.context.close();
  });
});
