// The authorities a sender watches from afar: those of a registry, read from its registry host
// (…/app/registry.json) or from a file holding the same document. The registry's rules are the
// page's own, so the sender watches exactly the authorities the application lists.
import { readFile, stat } from 'node:fs/promises';
import { validateRegistry, type Registry } from '@civora/documents';
import { checkRegistry } from '../check/documents';
import { decodeDocument } from '../check/documentText';
import type { Clock } from './clock';
import type { SiteDescription } from './pushStore';
import { checkedGet, type RemoteConnections } from './remoteAlerts';

/** One authority as the sender watches it and names it in its pushes (icon: the registry's logo). */
export type WatchedSite = SiteDescription;

/** The registry of every commune and intercommunalité of France weighs about 7 MB. */
export const MAX_REGISTRY_BYTES = 32 * 1024 * 1024;
export const REGISTRY_TIMEOUT_MS = 30_000;

export class RegistryUnreadable extends Error {}

export function registrySites(registry: Registry): WatchedSite[] {
  return registry.map((entry) => ({
    key: entry.slug,
    siteUrl: entry.site,
    name: entry.name,
    icon: entry.logo,
  }));
}

/** Whether a `--registry` value is an address rather than a file. */
export function isAddress(source: string): boolean {
  return /^[a-z][a-z0-9+.-]*:\/\//i.test(source);
}

async function registryBytes(
  source: string,
  connections: RemoteConnections,
  clock?: Clock,
): Promise<Buffer> {
  if (!isAddress(source)) {
    let size: number;
    try {
      size = (await stat(source)).size;
    } catch (error) {
      throw new RegistryUnreadable(`${source} : ${(error as Error).message}`);
    }
    if (size > MAX_REGISTRY_BYTES) {
      throw new RegistryUnreadable(`${source} : fichier de plus de 32 Mio.`);
    }
    return readFile(source);
  }
  let url: URL;
  try {
    url = new URL(source);
  } catch {
    throw new RegistryUnreadable(`${source} : adresse illisible.`);
  }
  const answer = await checkedGet(url, {
    connections,
    headers: { Accept: 'application/json' },
    bounds: { maxBytes: MAX_REGISTRY_BYTES, totalMs: REGISTRY_TIMEOUT_MS },
    clock,
  });
  if ('failed' in answer) throw new RegistryUnreadable(`${source} : ${answer.failed}`);
  if (answer.status !== 200) {
    throw new RegistryUnreadable(`${source} : statut ${answer.status} au lieu de 200.`);
  }
  return answer.body;
}

export interface RegistryLoad {
  clock?: Clock;
  /** Told, in French sentences as the checker words them, of each entry refused or changed. */
  refused?: (reasons: string[]) => void;
}

/**
 * The authorities of the registry at `source`, an address or a file; throws RegistryUnreadable
 * (a French sentence) when there is no list to use, an empty one or one whose every entry is
 * refused included, so that the sites watched so far stay.
 */
export async function loadWatchedSites(
  source: string,
  connections: RemoteConnections,
  { clock, refused }: RegistryLoad = {},
): Promise<WatchedSite[]> {
  const bytes = await registryBytes(source, connections, clock);
  let document: unknown;
  try {
    document = JSON.parse(decodeDocument(bytes).text);
  } catch {
    throw new RegistryUnreadable(`${source} : ce n’est pas du JSON.`);
  }
  let registry: Registry;
  try {
    registry = validateRegistry(document);
  } catch {
    throw new RegistryUnreadable(`${source} : le registre n’est pas une liste.`);
  }
  const reasons = checkRegistry(document)
    .filter((finding) => finding.severity === 'error')
    .map((finding) => finding.message);
  if (reasons.length > 0) refused?.(reasons);
  if (registry.length === 0) {
    const entries = (document as unknown[]).length;
    const why =
      entries === 0
        ? 'le registre ne liste aucune collectivité'
        : entries === 1
          ? 'la seule entrée du registre est refusée'
          : `les ${entries} entrées du registre sont toutes refusées`;
    throw new RegistryUnreadable(`${source} : ${why}.`);
  }
  return registrySites(registry);
}
