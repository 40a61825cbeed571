import { readText, writeText, type LocalStore } from './store';

export type PlainRouteName = 'home' | 'picker' | 'demarches' | 'infos' | 'accessibilite';
export type RouteName = PlainRouteName | 'site';

/** The screen that the address's fragment asks for. */
export type Route = { name: PlainRouteName } | { name: 'site'; url: string | null };

export const VIEW_KEY = 'civora.view';

export function pageKey(slug: string): string {
  return `civora.page.${slug}`;
}

// The user sees these French words in the address; only they are accepted when parsing.
const PATHS: Record<Exclude<PlainRouteName, 'home'>, string> = {
  picker: 'collectivites',
  demarches: 'demarches',
  infos: 'infos-pratiques',
  accessibilite: 'accessibilite',
};

const ROUTE_OF_PATH = new Map<string, PlainRouteName>(
  Object.entries(PATHS).map(([name, path]) => [path, name as PlainRouteName]),
);

// Without `s`, an address holding a line break would fall back to the home route.
const SITE_PATTERN = /^site(?:\?url=(.+))?$/s;

export function parseRoute(fragment: string): Route {
  let rest = fragment;
  if (rest.startsWith('#')) {
    rest = rest.slice(1);
    if (rest.startsWith('/')) rest = rest.slice(1);
  }
  const site = SITE_PATTERN.exec(rest);
  if (site) {
    const encoded = site[1];
    if (encoded === undefined) return { name: 'site', url: null };
    try {
      return { name: 'site', url: decodeURIComponent(encoded) };
    } catch {
      // A malformed escape or invalid UTF-8 names no page: the frame picks one itself.
      return { name: 'site', url: null };
    }
  }
  return { name: ROUTE_OF_PATH.get(rest) ?? 'home' };
}

// encodeURIComponent throws on a lone surrogate, which an address taken "as written" from a
// framed page may hold; UTF-8 cannot carry one, so it travels as U+FFFD instead.
const LONE_SURROGATE = /[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/g;

export function formatRoute(route: Route): string {
  switch (route.name) {
    case 'home':
      return '#/';
    case 'site':
      return route.url
        ? `#/site?url=${encodeURIComponent(route.url.replace(LONE_SURROGATE, '\uFFFD'))}`
        : '#/site';
    default:
      return `#/${PATHS[route.name]}`;
  }
}

/** The view memory never holds a site address: the page memory of each authority does. */
function viewOf(fragment: string): string {
  const route = parseRoute(fragment);
  return formatRoute(route.name === 'site' ? { name: 'site', url: null } : route);
}

export function saveView(store: LocalStore | null, fragment: string): void {
  writeText(store, VIEW_KEY, viewOf(fragment));
}

export function restoredView(store: LocalStore | null): string | null {
  const stored = readText(store, VIEW_KEY);
  return stored === null ? null : viewOf(stored);
}

export function savePage(store: LocalStore | null, slug: string, url: string): void {
  writeText(store, pageKey(slug), url);
}

export function readPage(store: LocalStore | null, slug: string): string | null {
  return readText(store, pageKey(slug));
}
