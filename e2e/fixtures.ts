// A small registry and the documents its authorities publish, for the browser tests.
import type { Browser } from 'playwright-core';
import { APP_ORIGIN, appContext, REGISTRY_URL, type AppContext, type FakeWeb } from './harness';

export const EPINAL = {
  slug: 'epinal',
  name: 'Épinal',
  type: 'commune',
  epci: 'ca-epinal',
  site: 'https://epinal.example/',
};
export const AGGLO = {
  slug: 'ca-epinal',
  name: "Communauté d'agglomération d'Épinal",
  type: 'epci',
  site: 'https://agglo-epinal.example/',
};
export const GOLBEY = {
  slug: 'golbey',
  name: 'Golbey',
  type: 'commune',
  epci: 'ca-epinal',
  site: 'https://golbey.example/mairie',
};
export const NANCY = {
  slug: 'nancy',
  name: 'Nancy',
  type: 'commune',
  site: 'https://nancy.example/',
};

export const REGISTRY = [EPINAL, AGGLO, GOLBEY, NANCY];

export interface Site {
  slug: string;
  name: string;
  site: string;
}

export function manifestOf(site: Site, extra: Record<string, unknown> = {}) {
  return {
    name: site.name,
    short_name: site.name,
    theme_color: '#1f3a5f',
    site_url: site.site,
    portal_url: `${new URL(site.site).origin}/portail`,
    contact: {
      address: '9 rue du Général Leclerc\n88000 Épinal',
      phone: '+33 (0)3 29 68 50 00',
      email: 'mairie@epinal.example',
    },
    opening_hours: ['Lundi au vendredi : 8 h 30 – 17 h 30'],
    sections: ['alerts', 'demarches', 'practical_info'],
    ...extra,
  };
}

export function alert(id: number, title: string, level = 'urgent') {
  return {
    id,
    title,
    text: `Détails de ${title}.`,
    level,
    start: '2026-12-01T08:00:00+01:00',
    end: null,
  };
}

/** Base address of a site's documents: the site with a trailing slash. */
export function documentBase(site: Site): string {
  return site.site.endsWith('/') ? site.site : `${site.site}/`;
}

/** Publishes an authority's manifest, alerts and a home page that reports itself to the app. */
export function publish(
  web: FakeWeb,
  site: Site,
  options: { manifest?: unknown; alerts?: unknown[] } = {},
): void {
  const base = documentBase(site);
  web.json(`${base}app/manifest.json`, options.manifest ?? manifestOf(site));
  web.json(`${base}app/alerts.json`, { items: options.alerts ?? [] });
  sitePage(web, new URL(site.site).href, `Accueil de ${site.name}`);
}

/** A page of a framed site that tells the application where it is, as a real site would. */
export function sitePage(web: FakeWeb, url: string, title: string, body = ''): void {
  web.set(url, {
    body: `<!doctype html><meta charset="utf-8"><title>${title}</title><h1>${title}</h1>${body}
      <script>parent.postMessage({ type: 'cv_app:page', url: location.href }, '*');</script>`,
  });
}

/** Registry published and every authority's documents online. */
export function onlineWorld(app: AppContext): void {
  app.web.json(REGISTRY_URL, REGISTRY);
  for (const site of REGISTRY) publish(app.web, site);
}

/** Stored state as an earlier run would have left it, written before the app starts. */
export async function seed(app: AppContext, entries: Record<string, unknown>): Promise<void> {
  const page = await app.context.newPage();
  // A path with no stored file: the origin's storage without starting the application.
  await page.goto(`${APP_ORIGIN}/blank`);
  await page.evaluate(
    (pairs) => {
      for (const [key, value] of pairs) localStorage.setItem(key, value);
    },
    Object.entries(entries).map(([k, v]): [string, string] => [
      k,
      typeof v === 'string' ? v : JSON.stringify(v),
    ]),
  );
  await page.close();
}

/** Épinal and Nancy followed, Épinal current, the registry stored and their documents online. */
export async function epinalAndNancyFollowed(browser: Browser): Promise<AppContext> {
  const app = await appContext(browser);
  app.web.json(REGISTRY_URL, REGISTRY);
  publish(app.web, EPINAL);
  publish(app.web, NANCY);
  await seed(app, {
    'civora.registry': REGISTRY,
    'civora.following': { followed: ['epinal', 'nancy'], current: 'epinal', declined: [] },
  });
  return app;
}
