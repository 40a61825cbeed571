// What a push carries and how it travels: the JSON the service worker shows as a notification,
// how long the push service keeps it for a device that is off, and how soon it must wake one.
import { parseDateText } from '@civora/documents';
import { notificationTitle } from '@civora/documents';
import type { Alert, AlertLevel } from '@civora/documents';

export interface PushPayload {
  title: string;
  body: string;
  url: string;
  tag: string;
  icon?: string;
}

/** Where the alert comes from: the authority's site address as served, and its icon. */
export interface PayloadSite {
  siteUrl: string;
  icon: string | null;
}

/**
 * The most bytes of JSON a push carries. Push services take 4,096 bytes of encrypted body; the
 * aes128gcm encoding adds 86 bytes of header (salt, record size, the sender's 65-byte key) and,
 * to the single record, a padding delimiter and a 16-byte tag.
 */
export const MAX_PAYLOAD_BYTES = 4096 - 86 - 1 - 16;

const SECOND = 1000;
/** A push service keeps an alert without end four weeks at most, the longest they allow. */
export const MAX_TTL_SECONDS = 28 * 24 * 3600;
/** An alert about to end still gets a minute to reach a phone that is just waking. */
export const MIN_TTL_SECONDS = 60;

const URGENCY: Record<AlertLevel, 'high' | 'normal' | 'low'> = {
  urgent: 'high',
  important: 'normal',
  information: 'low',
};

export function pushUrgency(level: AlertLevel): 'high' | 'normal' | 'low' {
  return URGENCY[level];
}

/** How long, in seconds from `now`, a push service is to keep the alert: until it ends. */
export function pushTtl(alert: Pick<Alert, 'end'>, now: number): number {
  const end = alert.end === null ? null : parseDateText(alert.end);
  if (end === null) return MAX_TTL_SECONDS;
  const seconds = Math.ceil((end - now) / SECOND);
  return Math.min(MAX_TTL_SECONDS, Math.max(MIN_TTL_SECONDS, seconds));
}

function bytes(payload: PushPayload): number {
  return Buffer.byteLength(JSON.stringify(payload));
}

/** The longest start of `text` (whole characters, then "…") with which `fits` holds. */
function cut(text: string, fits: (candidate: string) => boolean): string {
  const characters = Array.from(text);
  let low = 0;
  let high = characters.length;
  while (low < high) {
    const middle = Math.ceil((low + high) / 2);
    if (fits(`${characters.slice(0, middle).join('')}…`)) low = middle;
    else high = middle - 1;
  }
  return low === 0 ? '' : `${characters.slice(0, low).join('')}…`;
}

/** The push payload of an alert: its JSON text, within what a push may carry. */
export function pushPayload(alert: Alert, site: PayloadSite): string {
  const payload: PushPayload = {
    title: notificationTitle(alert),
    body: alert.text,
    url: site.siteUrl,
    // One notification per authority and alert: a new alert never replaces another one's.
    tag: `${site.siteUrl} ${alert.id} ${alert.start}`,
    ...(site.icon === null ? {} : { icon: site.icon }),
  };
  const fits = (candidate: PushPayload) => bytes(candidate) <= MAX_PAYLOAD_BYTES;
  if (!fits(payload)) payload.body = cut(payload.body, (body) => fits({ ...payload, body }));
  if (!fits(payload)) payload.title = cut(payload.title, (title) => fits({ ...payload, title }));
  return JSON.stringify(payload);
}

/** When a push of the alert, recorded at `now`, stops being worth delivering. */
export function pushExpiresAt(alert: Pick<Alert, 'end'>, now: number): number {
  return now + pushTtl(alert, now) * SECOND;
}
