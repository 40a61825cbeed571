// Where the documents stand: a registry host's list at the root of its origin, a tenant's two
// documents under its site, whose path they keep.

export const REGISTRY_DOCUMENT = 'app/registry.json';
export const MANIFEST_DOCUMENT = 'app/manifest.json';
export const ALERTS_DOCUMENT = 'app/alerts.json';

/** The site as a directory, so that relative document paths land under its own path. */
export function siteBase(site: string): URL {
  // The slash goes on the path, not the text: after a query or fragment it would be lost.
  const base = new URL(site);
  if (!base.pathname.endsWith('/')) base.pathname += '/';
  return base;
}
