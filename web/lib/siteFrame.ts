/** One request to the site frame: the frame reloads whenever `n` changes. */
export interface SiteRequest {
  slug: string;
  url: string;
  n: number;
}

/** The absolute URL that `value` spells, or null. */
export function parseUrl(value: string): URL | null {
  try {
    return new URL(value);
  } catch {
    return null;
  }
}

/** An HTTPS page of the site's own origin, serialised; null for anything else. */
export function sitePage(candidate: string, siteUrl: URL): string | null {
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
