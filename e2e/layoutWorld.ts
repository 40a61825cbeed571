// The world that the layout and accessibility tests look at: names too long for a narrow
// window (one of them a single word that cannot break by itself), logos on some entries and
// not on others, long alerts, and a brand colour of the test's choosing.
import type { Browser, Page } from 'playwright-core';
import { appContext, FAKE_DESKTOP_HOST, REGISTRY_URL, type AppContext } from './harness';
import { alert, EPINAL, manifestOf, publish, REGISTRY, seed } from './fixtures';

/** The window's minimum size and its default size. */
export const SIZES = [
  { width: 360, height: 520 },
  { width: 960, height: 720 },
] as const;

export type Size = (typeof SIZES)[number];

const LOGO_URL = 'https://logos.example/blason.svg';
const LOGO =
  '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 40 40"><rect width="40" height="40" rx="6" fill="#2f7d4f"/></svg>';

export const LONG_EPCI = {
  slug: 'cc-vallees',
  name: 'Communauté de communes Intercommunalitédesvalléesdelameurtheetdumassif',
  type: 'epci',
  site: 'https://cc-vallees.example/',
  logo: LOGO_URL,
};
export const LONG_COMMUNE = {
  slug: 'saint-remy',
  name: 'Saint-Rémy-en-Bouzemont-Saint-Genest-et-Isson',
  type: 'commune',
  epci: LONG_EPCI.slug,
  site: 'https://saint-remy.example/',
  logo: LOGO_URL,
};

export const WORLD = [...REGISTRY, LONG_EPCI, LONG_COMMUNE];

export const LONG_ALERTS = [
  {
    ...alert(1, "Coupure d'eau dans tout le secteur nord de la commune"),
    text: "Une canalisation principale a cédé rue de la République. L'eau sera coupée jusqu'à la fin des réparations, prévues dans la journée.",
  },
  {
    ...alert(2, 'Tempête annoncée cette nuit', 'important'),
    text: 'Rentrez le mobilier de jardin et évitez les déplacements après 22 heures.',
  },
  {
    ...alert(3, 'Travaux de voirie avenue Gambetta', 'information'),
    text: 'La circulation se fait sur une seule voie pendant trois semaines.',
  },
  {
    ...alert(4, 'Marché de Noël déplacé', 'information'),
    text: 'Le marché se tient cette année place des Vosges.',
  },
];

export interface WorldOptions {
  /** The current authority's brand colour. */
  brand?: string;
  /** Whether the desktop host grants notifications when asked. */
  permission?: 'granted' | 'denied';
  alerts?: unknown[];
  following?: { followed: string[]; current: string | null; declined?: string[] };
}

/**
 * A desktop host whose user refuses notifications after a moment's thought, as a real
 * permission request takes a while.
 */
const REFUSING_DESKTOP_HOST = `
  Object.defineProperty(window, '__CIVORA_HOST__', { value: true });
  Object.defineProperty(window, '__CIVORA_BRIDGE__', {
    value: {
      invoke: async (command) => {
        if (command === 'plugin:notification|is_permission_granted') return false;
        if (command !== 'plugin:notification|request_permission') throw new Error('refused');
        await new Promise((resolve) => setTimeout(resolve, 300));
        return 'denied';
      },
    },
  });`;

/**
 * Every authority online; by default Épinal (no logo) and the long-named commune (a logo) are
 * followed, the commune current.
 */
export async function layoutWorld(
  browser: Browser,
  options: WorldOptions = {},
): Promise<AppContext> {
  const app = await appContext(browser, undefined, {
    initScript: options.permission === 'denied' ? REFUSING_DESKTOP_HOST : FAKE_DESKTOP_HOST,
  });
  app.web.json(REGISTRY_URL, WORLD);
  app.web.set(LOGO_URL, { body: LOGO, contentType: 'image/svg+xml' });
  for (const site of WORLD) {
    publish(app.web, site, {
      manifest: manifestOf(site, { theme_color: options.brand ?? '#1f3a5f' }),
      alerts: options.alerts ?? LONG_ALERTS,
    });
  }
  const following = options.following ?? {
    followed: [EPINAL.slug, LONG_COMMUNE.slug],
    current: LONG_COMMUNE.slug,
  };
  await seed(app, {
    'civora.registry': WORLD,
    'civora.following': { declined: [], ...following },
  });
  return app;
}

/** Opens the application at a size and waits until the screen for `ready` shows. */
export async function openAt(
  app: AppContext,
  size: Size,
  fragment: string,
  ready: (page: Page) => Promise<unknown>,
): Promise<Page> {
  const page = await app.open(fragment);
  await page.setViewportSize(size);
  await ready(page);
  return page;
}
