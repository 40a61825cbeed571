// Which served sites the alert sender pushes for, and where their subscription addresses are:
// the subscribe_url and unsubscribe_url of each manifest's push block.
import { isPlainObject } from '@civora/documents';
import type { PushSettings, TenantManifest } from '@civora/documents';
import type { SenderSite } from '../push/sender';
import { rewriteOrigins, type Mount } from './sites';
import type { SubscriptionRoute } from './subscriptionRequests';

export type PushingMount = Mount & { manifest: TenantManifest & { push: PushSettings } };

/** A table of subscription addresses, by origin and path as the manifests write them. */
export class SubscriptionRoutes {
  private readonly routes = new Map<string, Map<string, SubscriptionRoute>>();

  /** Adds both addresses of a site; an address another site already took stays that site's. */
  add(mount: PushingMount): void {
    const { push } = mount.manifest;
    for (const [address, kind] of [
      [push.subscribeUrl, 'subscribe'],
      [push.unsubscribeUrl, 'unsubscribe'],
    ] as const) {
      const { origin, pathname } = new URL(address);
      const paths = this.routes.get(pathname) ?? new Map<string, SubscriptionRoute>();
      if (!paths.has(origin)) paths.set(origin, { key: mount.key, kind });
      this.routes.set(pathname, paths);
    }
  }

  /** The route of exactly this origin and path. */
  at(origin: string, path: string): SubscriptionRoute | null {
    return this.routes.get(path)?.get(origin) ?? null;
  }

  /**
   * The route of a path behind a web server that forwards only some paths: the path alone
   * decides, unless sites of several origins share it, when the origin of the forwarded host
   * must match.
   */
  forPath(path: string, origin: string | null): SubscriptionRoute | null {
    const paths = this.routes.get(path);
    if (!paths) return null;
    if (origin !== null && paths.has(origin)) return paths.get(origin)!;
    return paths.size === 1 ? [...paths.values()][0]! : null;
  }
}

/**
 * The route of /<slug>/abonnement or /<slug>/desabonnement: the fixed addresses of an authority of
 * the registry (one `watched` knows) on the sender's own address.
 */
export function registryRoute(
  path: string,
  watched: (key: string) => boolean,
): SubscriptionRoute | null {
  const match = /^\/([^/]+)\/(abonnement|desabonnement)$/.exec(path);
  if (!match || !watched(match[1]!)) return null;
  return { key: match[1]!, kind: match[2] === 'abonnement' ? 'subscribe' : 'unsubscribe' };
}

/**
 * The sites with a push block, whose two addresses lie on one of `origins` when given (the local
 * publisher answers only its own origins).
 */
export function pushingMounts(
  mounts: readonly Mount[],
  origins: ReadonlySet<string> | null = null,
): PushingMount[] {
  const served = (address: string) => origins === null || origins.has(new URL(address).origin);
  return mounts.filter(
    (mount): mount is PushingMount =>
      mount.manifest?.push != null &&
      served(mount.manifest.push.subscribeUrl) &&
      served(mount.manifest.push.unsubscribeUrl),
  );
}

/**
 * A manifest's text with its push block's key set to the sender's: the subscriptions taken at
 * its addresses are signed for with that key, whatever the file says. Anything unreadable, or
 * without a push block, is left as it is.
 */
export function withSenderKey(text: string, publicKey: string): string {
  let manifest: unknown;
  try {
    manifest = JSON.parse(text.replace(/^\uFEFF/, ''));
  } catch {
    return text;
  }
  if (!isPlainObject(manifest) || !isPlainObject(manifest.push)) return text;
  const { push } = manifest;
  if (push.public_key === publicKey) return text;
  return `${JSON.stringify({ ...manifest, push: { ...push, public_key: publicKey } }, null, 2)}\n`;
}

/**
 * What the sender needs of a site: where it is as served (the address a notification opens) and
 * its icon there.
 */
export function senderSite(
  mount: PushingMount,
  siteUrl: string,
  origins: ReadonlyMap<string, string> = new Map(),
): SenderSite {
  const { icon } = mount.manifest;
  return {
    key: mount.key,
    folder: mount.folder,
    siteUrl,
    name: mount.manifest.name,
    icon: icon === null ? null : rewriteOrigins(icon, origins),
  };
}

/**
 * The contact push services are given when none is chosen: the e-mail address of the first
 * pushing site's manifest, the people who answer for its site. Null when none has one.
 */
export function defaultContact(mounts: readonly PushingMount[]): string | null {
  const email = mounts
    .map((mount) => mount.manifest.contact.email.trim())
    .find((address) => /^[^\s@/?#]+@[^\s@/?#]+$/.test(address));
  return email === undefined ? null : `mailto:${email}`;
}
