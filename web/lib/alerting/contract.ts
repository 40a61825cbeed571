import {
  isHttpsUrl,
  isPlainObject,
  type Alert,
  type Collectivite,
  type TenantManifest,
} from '@civora/documents';

/** One platform's way of delivering an authority's alerts outside the page. */
export interface AlertingStrategy {
  /** A French sentence shown under the offer, or null. */
  readonly hint: string | null;
  offers(manifest: TenantManifest): boolean;
  start(tenant: Collectivite, manifest: TenantManifest): Promise<void>;
  stop(slug: string): Promise<void>;
  /**
   * `onOpen` shows an authority's page at `url` when the user opens a notification, or its home
   * when `url` is null. A strategy that reads the authorities' alerts itself hands each read to
   * `onRead`, before it notifies any of them, so that the page lists what it announces.
   */
  resume(
    onOpen: (slug: string, url: string | null) => void,
    onRead?: (slug: string, alerts: Alert[]) => void,
  ): void;
}

export interface HelpLink {
  text: string;
  url: string;
}

/** A failure the user is to read: a finished French sentence and an optional help link. */
export class AlertingError extends Error {
  readonly help: HelpLink | null;

  constructor(message: string, help: HelpLink | null = null) {
    super(message);
    this.name = 'AlertingError';
    this.help = help;
  }
}

export interface PushRegistration {
  endpoint: string;
  p256dh: string;
  auth: string;
}

export interface SubscriptionBody {
  endpoint: string;
  keys: { p256dh: string; auth: string };
}

/** What a push strategy keeps of one subscribed authority. */
export interface PushRecord {
  subscribeUrl: string;
  unsubscribeUrl: string;
  /** The endpoint this authority was last given. */
  endpoint: string;
}

/**
 * A stored member fit to use, or null. The page posts only to the addresses it stored itself,
 * and a member whose addresses are no longer HTTPS is never sent anything.
 */
export function pushRecord(value: unknown): PushRecord | null {
  if (!isPlainObject(value)) return null;
  const { subscribeUrl, unsubscribeUrl, endpoint } = value;
  if (!isHttpsUrl(subscribeUrl) || !isHttpsUrl(unsubscribeUrl)) return null;
  if (typeof endpoint !== 'string') return null;
  return { subscribeUrl, unsubscribeUrl, endpoint };
}

// Both push strategies meet these two situations and say them alike.
export const NO_PUSH_MESSAGE =
  "Le site de la collectivité n'envoie pas ses alertes en notification.";
export const NOT_TAKEN_MESSAGE =
  "Le site de la collectivité n'a pas pris l'abonnement. Réessayez plus tard.";

export function subscriptionBody(registration: PushRegistration): SubscriptionBody {
  return {
    endpoint: registration.endpoint,
    keys: { p256dh: registration.p256dh, auth: registration.auth },
  };
}

/** POSTs JSON to an authority; true exactly when it answered with a success status. */
export async function postJson(
  fetchFn: typeof fetch,
  url: string,
  body: unknown,
): Promise<boolean> {
  try {
    const response = await fetchFn(url, {
      method: 'POST',
      credentials: 'omit',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify(body),
    });
    return response.ok;
  } catch {
    return false;
  }
}
