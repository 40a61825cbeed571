// Every screen state, at the window's minimum size and at its default size: scanned by axe
// for serious and critical accessibility violations, and photographed into
// test-results/screens/ (not committed) so that a person can look at each one.
import { mkdir, readFile } from 'node:fs/promises';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { beforeAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import type { AxeResults } from 'axe-core';
import { useBrowser, type AppContext } from './harness';
import { seed } from './fixtures';
import { LONG_COMMUNE, SIZES, layoutWorld, type WorldOptions } from './layoutWorld';

const browser = useBrowser();
const SHOTS = join(import.meta.dirname, '..', 'test-results', 'screens');
let axeSource = '';

beforeAll(async () => {
  await mkdir(SHOTS, { recursive: true });
  axeSource = await readFile(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');
});

const FIRST_START = { followed: [], current: null };
const MANIFEST = `${LONG_COMMUNE.site}app/manifest.json`;

interface ScreenState {
  options?: WorldOptions;
  /** Changes to the world or the store before the page opens. */
  before?: (app: AppContext) => Promise<void> | void;
  fragment: string;
  /** Brings the page into the state and waits until it shows. */
  reach: (page: Page, app: AppContext) => Promise<unknown>;
}

const text = (page: Page, shown: string) => page.getByText(shown).first().waitFor();
const offer = (page: Page) =>
  page.getByRole('heading', { name: 'Recevoir les alertes ?' }).waitFor();

const STATES: Record<string, ScreenState> = {
  'picker-first-start': {
    options: { following: FIRST_START },
    fragment: '#/',
    reach: (page) => page.getByRole('button', { name: /^Golbey/ }).waitFor(),
  },
  'picker-no-match': {
    options: { following: FIRST_START },
    fragment: '#/',
    reach: async (page) => {
      await page.getByLabel('Rechercher une commune ou une intercommunalité').fill('zzz');
      await text(page, 'Aucune collectivité ne correspond à « zzz ».');
    },
  },
  'picker-proposal': {
    options: { following: FIRST_START },
    fragment: '#/',
    reach: async (page) => {
      await page.getByRole('button', { name: new RegExp(`^${LONG_COMMUNE.name}`) }).click();
      await page.locator('.proposal').waitFor();
    },
  },
  'picker-followed': {
    fragment: '#/collectivites',
    reach: (page) => page.getByRole('heading', { name: 'Vos collectivités' }).waitFor(),
  },
  'shell-loading': {
    fragment: '#/',
    before: (app) => {
      app.web.set(MANIFEST, { json: {}, gate: new Promise(() => {}) });
    },
    reach: (page) => text(page, 'Chargement…'),
  },
  'shell-unreachable': {
    fragment: '#/',
    before: (app) => void app.web.set(MANIFEST, 'offline'),
    reach: (page) => text(page, 'Le site de la collectivité est injoignable.'),
  },
  'shell-not-found': {
    fragment: '#/',
    before: (app) => void app.web.set(MANIFEST, { status: 404, body: '' }),
    reach: (page) => text(page, 'Le site de la collectivité ne répond pas (404).'),
  },
  'home-offer': { fragment: '#/', reach: offer },
  'home-white-brand': { options: { brand: '#ffffff' }, fragment: '#/', reach: offer },
  'home-yellow-brand': { options: { brand: '#ffd500' }, fragment: '#/', reach: offer },
  'home-refused': {
    options: { permission: 'denied' },
    fragment: '#/',
    reach: async (page) => {
      await offer(page);
      await page.getByRole('button', { name: 'Recevoir les alertes', exact: true }).click();
      await page.locator('.offer [role=alert]').waitFor();
    },
  },
  'home-subscribed': {
    before: (app) => seed(app, { [`civora.notifications.${LONG_COMMUNE.slug}`]: 'subscribed' }),
    fragment: '#/',
    reach: (page) => page.getByRole('button', { name: 'Ne plus recevoir les alertes' }).waitFor(),
  },
  'home-offline': {
    fragment: '#/',
    reach: async (page, app) => {
      await offer(page);
      app.web.set(MANIFEST, 'offline');
      await page.reload();
      await page.locator('.notice').waitFor();
    },
  },
  demarches: {
    fragment: '#/demarches',
    reach: (page) => page.getByRole('heading', { name: 'Démarches en ligne' }).waitFor(),
  },
  infos: {
    fragment: '#/infos-pratiques',
    reach: (page) => page.getByRole('heading', { name: 'Infos pratiques' }).waitFor(),
  },
  accessibilite: {
    fragment: '#/accessibilite',
    reach: (page) => page.getByRole('heading', { name: 'Accessibilité', exact: true }).waitFor(),
  },
  site: {
    fragment: '#/site',
    reach: async (page) => {
      await page.locator('.alerts-section.compact').waitFor();
      await page.locator('.frame-status').waitFor({ state: 'detached' });
    },
  },
};

async function axe(page: Page): Promise<string[]> {
  if (!(await page.evaluate(() => 'axe' in window))) await page.evaluate(axeSource);
  const results = await page.evaluate(() =>
    (
      window as unknown as { axe: { run: (c: unknown, o: unknown) => Promise<AxeResults> } }
    ).axe.run(
      document,
      // The framed authority's site is not the application's to answer for.
      { iframes: false, resultTypes: ['violations'] },
    ),
  );
  // A scan that checked nothing would pass too.
  expect(results.passes.length).toBeGreaterThan(10);
  return results.violations
    .filter((violation) => violation.impact === 'serious' || violation.impact === 'critical')
    .map(
      (violation) =>
        `${violation.id}: ${violation.nodes.map((node) => node.target.join(' ')).join(', ')}`,
    );
}

/** The window as the user sees it, and again scrolled to the end when the page is longer. */
async function photograph(page: Page, file: string): Promise<void> {
  await page.evaluate(() => window.scrollTo(0, 0));
  await page.screenshot({ path: join(SHOTS, `${file}.png`) });
  const longer = await page.evaluate(() => {
    window.scrollTo(0, document.documentElement.scrollHeight);
    return window.scrollY > 0;
  });
  if (longer) await page.screenshot({ path: join(SHOTS, `${file}-end.png`) });
}

describe('every screen state', () => {
  it.each(Object.entries(STATES))(
    '%s has no serious accessibility violation at either size',
    async (name, state) => {
      const app = await layoutWorld(browser(), state.options);
      await state.before?.(app);
      const page = await app.open(state.fragment);
      await state.reach(page, app);
      const found: string[] = [];
      for (const size of SIZES) {
        await page.setViewportSize(size);
        await photograph(page, `${name}-${size.width}x${size.height}`);
        found.push(...(await axe(page)).map((violation) => `${size.width}: ${violation}`));
      }
      expect(found).toEqual([]);
      await app.context.close();
    },
  );
});
