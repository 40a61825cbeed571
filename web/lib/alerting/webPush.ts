// In an ordinary browser the authorities' sites push their alerts through the browser's push
// service. A browser holds one subscription for the page, bound to one application server key,
// so every subscribed authority shares it and must sign with that same key.
import type { BrowserPushAdapter, RegistrationWithKey } from './browserPushAdapter';
import { isPlainObject, type Collectivite, type TenantManifest } from '@civora/documents';
import { readObject, removeMember, writeJson, writeMember, type LocalStore } from '../store';
import {
  AlertingError,
  NO_PUSH_MESSAGE,
  NOT_TAKEN_MESSAGE,
  postJson,
  pushRecord,
  subscriptionBody,
  type AlertingStrategy,
  type PushRecord,
} from './contract';

export const WEBPUSH_KEY = 'civora.webpush';
export const IOS_HINT =
  "Sur iPhone et iPad, les alertes arrivent dans l'application ajoutée à l'écran d'accueil (iOS 16.4 ou plus).";
export const INSTALL_FIRST_MESSAGE =
  "Ajoutez d'abord l'application à l'écran d'accueil : bouton Partager de Safari, puis « Sur l'écran d'accueil ». Ouvrez-la depuis sa nouvelle icône, puis touchez de nouveau « Recevoir les alertes ».";
export const PERMISSION_BLOCKED_MESSAGE =
  "Ce navigateur bloque les notifications de l'application : autorisez-les dans les réglages du site (près de l'adresse), puis réessayez.";
export const OTHER_KEY_MESSAGE =
  'Ce site signe ses alertes avec une autre clé que les collectivités dont vous recevez déjà les alertes : ce navigateur ne peut recevoir que les unes ou les autres.';
export const SUBSCRIBE_FAILED_MESSAGE =
  "Le navigateur n'a pas pu s'abonner aux notifications. Réessayez.";

/** One subscribed authority as stored under `civora.webpush`, keyed by its slug. */
export interface WebPushRecord extends PushRecord {
  /** Origin of the authority's site: maps an opened notification back to it. */
  origin: string;
  /** The application server key the authority signs with. */
  key: string;
}

/** A stored member fit to use (see `pushRecord`), or null. */
function webPushRecord(value: unknown): WebPushRecord | null {
  const member = pushRecord(value);
  if (!member || !isPlainObject(value)) return null;
  const { origin, key } = value;
  if (typeof origin !== 'string' || typeof key !== 'string') return null;
  return { ...member, origin, key };
}

function originOf(address: string): string | null {
  try {
    return new URL(address).origin;
  } catch {
    return null;
  }
}

export class WebPushStrategy implements AlertingStrategy {
  readonly hint: string | null;

  constructor(
    private readonly adapter: BrowserPushAdapter,
    private readonly fetchFn: typeof fetch,
    private readonly store: LocalStore | null,
  ) {
    this.hint = adapter.installFirst ? IOS_HINT : null;
  }

  offers(manifest: TenantManifest): boolean {
    return manifest.push !== null;
  }

  private hasOtherMembers(slug: string): boolean {
    return Object.keys(readObject(this.store, WEBPUSH_KEY)).some((other) => other !== slug);
  }

  async start(tenant: Collectivite, manifest: TenantManifest): Promise<void> {
    const push = manifest.push;
    if (!push) throw new AlertingError(NO_PUSH_MESSAGE);
    if (this.adapter.installFirst) throw new AlertingError(INSTALL_FIRST_MESSAGE);
    if (!(await this.adapter.permit())) throw new AlertingError(PERMISSION_BLOCKED_MESSAGE);
    const { slug } = tenant;

    // Not an AlertingError when the worker is late: the caller's catch-all sentence applies.
    let subscription: RegistrationWithKey | null = await this.adapter.current();
    if (subscription && subscription.key !== push.publicKey) {
      // Replacing the key would silently cut off every authority that signs with the old one.
      if (this.hasOtherMembers(slug)) throw new AlertingError(OTHER_KEY_MESSAGE);
      await this.adapter.unsubscribe();
      subscription = null;
    }
    if (!subscription) {
      try {
        subscription = await this.adapter.subscribe(push.publicKey);
      } catch {
        throw new AlertingError(SUBSCRIBE_FAILED_MESSAGE);
      }
    }

    if (!(await postJson(this.fetchFn, push.subscribeUrl, subscriptionBody(subscription)))) {
      // Read now, not before the request: another authority may have subscribed meanwhile.
      if (!this.hasOtherMembers(slug)) await this.adapter.unsubscribe().catch(() => {});
      throw new AlertingError(NOT_TAKEN_MESSAGE);
    }

    const record: WebPushRecord = {
      subscribeUrl: push.subscribeUrl,
      unsubscribeUrl: push.unsubscribeUrl,
      endpoint: subscription.endpoint,
      origin: new URL(tenant.site).origin,
      key: push.publicKey,
    };
    writeMember(this.store, WEBPUSH_KEY, slug, record);
  }

  async stop(slug: string): Promise<void> {
    try {
      const stored = removeMember(this.store, WEBPUSH_KEY, slug);
      if (stored === undefined) return;
      const member = webPushRecord(stored);
      if (member)
        await postJson(this.fetchFn, member.unsubscribeUrl, { endpoint: member.endpoint });
      // The browser's subscription ends with the last authority that used it.
      if (Object.keys(readObject(this.store, WEBPUSH_KEY)).length === 0)
        await this.adapter.unsubscribe().catch(() => {});
    } catch {
      // Nothing here is the caller's concern: the member is forgotten all the same.
    }
  }

  resume(onOpen: (slug: string, url: string) => void): void {
    void this.resynchronise().catch(() => {});
    try {
      this.adapter.onOpen((address) => {
        const origin = originOf(address);
        if (origin === null) return;
        for (const [slug, value] of Object.entries(readObject(this.store, WEBPUSH_KEY))) {
          if (webPushRecord(value)?.origin === origin) {
            onOpen(slug, address);
            return;
          }
        }
      });
    } catch {
      // Without the opening of notifications the page still runs.
    }
  }

  /**
   * Tells every authority the browser's current endpoint: the browser or its push service may
   * have renewed or dropped the subscription since the last run.
   */
  private async resynchronise(): Promise<void> {
    const found = readObject(this.store, WEBPUSH_KEY);
    const members = Object.entries(found);
    if (members.length === 0) return;

    let subscription = await this.adapter.current();
    let key: string;
    if (subscription) {
      key = subscription.key;
    } else {
      const first = members.map(([, value]) => webPushRecord(value)).find((member) => member);
      if (!first) return;
      subscription = await this.adapter.subscribe(first.key);
      key = first.key;
    }

    const result: Record<string, unknown> = {};
    for (const [slug, value] of members) {
      const member = webPushRecord(value);
      // A member that cannot be reached is left as it was rather than guessed at.
      if (!member || member.endpoint === subscription.endpoint) {
        result[slug] = value;
        continue;
      }
      await postJson(this.fetchFn, member.unsubscribeUrl, { endpoint: member.endpoint });
      if (
        member.key === key &&
        (await postJson(this.fetchFn, member.subscribeUrl, subscriptionBody(subscription)))
      )
        result[slug] = { ...member, endpoint: subscription.endpoint };
    }

    // The user may have subscribed or unsubscribed while the requests ran: what changed since
    // the beginning is theirs and stays, and a stopped authority is not brought back.
    const now = readObject(this.store, WEBPUSH_KEY);
    const merged: Record<string, unknown> = {};
    for (const [slug, value] of Object.entries(now)) {
      const unchanged =
        Object.hasOwn(found, slug) && JSON.stringify(found[slug]) === JSON.stringify(value);
      if (!unchanged) merged[slug] = value;
      else if (Object.hasOwn(result, slug)) merged[slug] = result[slug];
    }
    writeJson(this.store, WEBPUSH_KEY, merged);
  }
}
