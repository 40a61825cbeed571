/** One request to the site frame: the frame reloads whenever `n` changes. */
export interface SiteRequest {
  slug: string;
  url: string;
  n: number;
}

export const PAGE_MESSAGE_TYPE = 'cv_app:page';

/**
 * The longest page address remembered. Real pages' addresses are far shorter; without a bound a
 * framed site could fill the store with one message and leave no room for the offline copy.
 */
const MAX_PAGE_LENGTH = 2048;

function parseUrl(value: string): URL | null {
  try {
    return new URL(value);
  } catch {
    return null;
  }
}

/** An HTTPS page of the site's own origin, serialised; null for anything else. */
function sitePage(candidate: string, siteUrl: URL): string | null {
  const url = parseUrl(candidate);
  if (url === null || url.protocol !== 'https:' || url.origin !== siteUrl.origin) return null;
  return url.href;
}

/**
 * The address the frame loads: the wanted page when it is an HTTPS page of the site's
 * origin, else the site itself, so that a stale or tampered remembered page cannot
 * take the frame elsewhere.
 */
export function chooseSiteUrl(wanted: string | null, site: string): string {
  const siteUrl = parseUrl(site);
  if (siteUrl === null) return site;
  return (wanted === null ? null : sitePage(wanted, siteUrl)) ?? siteUrl.href;
}

/**
 * The page that a framed site reports, or null when the message is not a page message
 * from the site's origin about one of its own HTTPS pages.
 */
export function pageFromMessage(origin: string, data: unknown, site: string): string | null {
  const siteUrl = parseUrl(site);
  // Runs inside a message listener: a bad site must not turn into an uncaught error.
  if (siteUrl === null || origin !== siteUrl.origin) return null;
  if (typeof data !== 'object' || data === null) return null;
  const { type, url } = data as { type?: unknown; url?: unknown };
  if (type !== PAGE_MESSAGE_TYPE || typeof url !== 'string') return null;
  const page = sitePage(url, siteUrl);
  return page !== null && page.length <= MAX_PAGE_LENGTH ? page : null;
}
