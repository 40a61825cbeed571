// Finds what a folder holds to serve: registry hosts (a folder with app/registry.json) and
// tenants' sites (a folder with app/manifest.json), each site placed at the origin and path
// of its manifest's site_url. Sites that share an origin share one server.
import { readdir, readFile } from 'node:fs/promises';
import { basename, join, resolve } from 'node:path';
import { normaliseManifest, siteBase, type TenantManifest } from '@civora/documents';

export interface Mount {
  /** The folder's name, which names the site in the back office and in the state. */
  key: string;
  folder: string;
  /** Where the folder appears on its origin: "/" or a path ending with "/". */
  path: string;
  /** The tenant's name; null for a registry host. */
  name: string | null;
  /** The site's manifest as read at start, addresses as declared; null for a registry host. */
  manifest: TenantManifest | null;
}

export interface Host {
  kind: 'registry' | 'sites';
  /** The origin the documents name (the manifest's site_url); null for a registry host. */
  declared: string | null;
  mounts: Mount[];
}

async function exists(path: string): Promise<boolean> {
  return readFile(path).then(
    () => true,
    () => false,
  );
}

async function siteMount(key: string, folder: string): Promise<{ origin: string; mount: Mount }> {
  const text = await readFile(join(folder, 'app', 'manifest.json'), 'utf8');
  const manifest = normaliseManifest(JSON.parse(text) as unknown);
  const base = siteBase(manifest.siteUrl);
  return {
    origin: base.origin,
    mount: {
      key,
      folder,
      path: base.pathname,
      name: manifest.name,
      manifest,
    },
  };
}

/** The hosts to serve, registry hosts first, then sites by folder name; and what was skipped. */
export async function findHosts(root: string): Promise<{ hosts: Host[]; skipped: string[] }> {
  const top = resolve(root);
  const own =
    (await exists(join(top, 'app', 'manifest.json'))) ||
    (await exists(join(top, 'app', 'registry.json')));
  const folders = own
    ? [top]
    : (await readdir(top, { withFileTypes: true }))
        .filter((entry) => entry.isDirectory() && !entry.name.startsWith('.'))
        .map((entry) => join(top, entry.name))
        .sort();
  const hosts: Host[] = [];
  const byOrigin = new Map<string, Host>();
  const skipped: string[] = [];
  for (const folder of folders) {
    const key = basename(folder);
    if (await exists(join(folder, 'app', 'manifest.json'))) {
      try {
        const { origin, mount } = await siteMount(key, folder);
        const host = byOrigin.get(origin) ?? { kind: 'sites', declared: origin, mounts: [] };
        host.mounts.push(mount);
        byOrigin.set(origin, host);
      } catch {
        skipped.push(`${key} : manifeste illisible ou sans site_url https.`);
      }
    } else if (await exists(join(folder, 'app', 'registry.json'))) {
      hosts.push({
        kind: 'registry',
        declared: null,
        mounts: [{ key, folder, path: '/', name: null, manifest: null }],
      });
    }
  }
  return { hosts: [...hosts, ...byOrigin.values()], skipped };
}

/** The mount that serves a path: the one with the longest matching path. */
export function mountFor(host: Host, path: string): Mount | null {
  let best: Mount | null = null;
  for (const mount of host.mounts) {
    if (path.startsWith(mount.path) && (!best || mount.path.length > best.path.length))
      best = mount;
  }
  return best;
}

function escapeRegExp(text: string): string {
  return text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
}

/**
 * Replaces each declared origin by the origin that serves it, in a document's text: the demo's
 * documents name their sites' real-looking addresses and are read at loopback ports chosen at
 * start-up. An origin is replaced only where it ends (a longer host or a port is left alone).
 */
export function rewriteOrigins(text: string, origins: ReadonlyMap<string, string>): string {
  let result = text;
  for (const [declared, served] of origins) {
    result = result.replace(new RegExp(`${escapeRegExp(declared)}(?![\\w.:-])`, 'g'), served);
  }
  return result;
}
