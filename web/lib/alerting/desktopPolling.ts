// The desktop host has no push channel: while the page lives it reads each watched authority's
// alerts document on a timer and turns every alert it has not seen yet into a notification.
import {
  ALERTS_DOCUMENT,
  isHttpsUrl,
  isPlainObject,
  normaliseAlerts,
  notificationTitle,
  siteBase,
  type Alert,
  type Collectivite,
  type TenantManifest,
} from '@civora/documents';
import { readObject, removeMember, writeJson, writeMember, type LocalStore } from '../store';
import { AlertingError, type AlertingStrategy } from './contract';
import type { DesktopNotifier } from './desktopNotifier';

export const WATCHED_KEY = 'civora.watched';
export const DEFAULT_POLL_INTERVAL = 300_000;
export const DESKTOP_HINT =
  "Les alertes arrivent tant que l'application est ouverte, même réduite.";
export const SITE_UNREACHABLE_MESSAGE =
  'Le site de la collectivité est injoignable. Réessayez une fois connecté.';

/** One watched authority as stored under `civora.watched`, keyed by its slug. */
export interface WatchedEntry {
  site: string;
  name: string;
  /** Ids of every alert listed at the last successful read, in document order. */
  seen: number[];
}

/** An authority's current alerts, or null when its document cannot be had. */
export async function fetchSiteAlerts(
  fetchFn: typeof fetch,
  site: string,
): Promise<Alert[] | null> {
  try {
    // No cache option: the web view's ordinary HTTP caching applies between polls.
    const response = await fetchFn(new URL(ALERTS_DOCUMENT, siteBase(site)).href, {
      credentials: 'omit',
    });
    if (!response.ok) return null;
    return normaliseAlerts(await response.json());
  } catch {
    return null;
  }
}

/**
 * A stored member fit to poll, or null. A member with a missing or mistyped field is left alone
 * rather than guessed at: taking a broken `seen` as empty would notify every current alert again.
 */
function watchedEntry(value: unknown): WatchedEntry | null {
  if (!isPlainObject(value)) return null;
  const { site, name, seen } = value;
  if (!isHttpsUrl(site) || typeof name !== 'string') return null;
  if (!Array.isArray(seen) || !seen.every((id) => Number.isInteger(id))) return null;
  return { site, name, seen: seen as number[] };
}

function idsOf(alerts: readonly Alert[]): number[] {
  return alerts.map((alert) => alert.id);
}

export class DesktopPolling implements AlertingStrategy {
  readonly hint: string | null = DESKTOP_HINT;

  /** Numbers every read in the order it began, so that a late answer never undoes a newer one. */
  private reads = 0;
  private readonly newestApplied = new Map<string, number>();
  private timer: ReturnType<typeof setInterval> | null = null;
  private onRead: (slug: string, alerts: Alert[]) => void = () => {};

  constructor(
    private readonly notifier: DesktopNotifier,
    private readonly fetchFn: typeof fetch,
    private readonly store: LocalStore | null,
    private readonly interval: number = DEFAULT_POLL_INTERVAL,
  ) {}

  // Polling needs nothing from the manifest: any authority that lists alerts can be watched.
  offers(_manifest: TenantManifest): boolean {
    return true;
  }

  async start(tenant: Collectivite, manifest: TenantManifest): Promise<void> {
    const refusal = await this.notifier.refusal();
    if (refusal !== null) throw new AlertingError(refusal);
    const read = ++this.reads;
    const alerts = await fetchSiteAlerts(this.fetchFn, tenant.site);
    if (!alerts) throw new AlertingError(SITE_UNREACHABLE_MESSAGE);
    const entry: WatchedEntry = {
      site: tenant.site,
      name: manifest.name,
      seen: idsOf(alerts),
    };
    this.newestApplied.set(tenant.slug, Math.max(read, this.newestApplied.get(tenant.slug) ?? 0));
    writeMember(this.store, WATCHED_KEY, tenant.slug, entry);
    // Marked seen, these will never be notified: the page lists them instead.
    this.onRead(tenant.slug, alerts);
  }

  async stop(slug: string): Promise<void> {
    removeMember(this.store, WATCHED_KEY, slug);
  }

  // A notification is tagged with its authority's slug; opening it shows that authority's home.
  resume(
    onOpen: (slug: string, url: string | null) => void,
    onRead?: (slug: string, alerts: Alert[]) => void,
  ): void {
    // A second timer would only double the requests, a second listener the openings.
    if (this.timer !== null) return;
    this.notifier.onopen((slug) => onOpen(slug, null));
    if (onRead) this.onRead = onRead;
    // Nothing in a poll is meant to throw; should a notifier do so, the next tick still runs.
    const poll = () => void this.poll().catch(() => {});
    poll();
    this.timer = setInterval(poll, this.interval);
  }

  /** One pass over the watched authorities, one request at a time. */
  async poll(): Promise<void> {
    for (const [slug, value] of Object.entries(readObject(this.store, WATCHED_KEY))) {
      const member = watchedEntry(value);
      if (!member) continue;
      const read = ++this.reads;
      const alerts = await fetchSiteAlerts(this.fetchFn, member.site);
      if (alerts) this.deliver(slug, member.site, alerts, read);
    }
  }

  private deliver(slug: string, site: string, alerts: Alert[], read: number): void {
    // Judged against the member as it stands now, not as the poll found it: while the request
    // ran the user may have stopped or re-subscribed this authority, and an overlapping poll
    // may already have notified these very alerts. Notifying and marking seen then happen in
    // one synchronous step, so no two polls can both take an alert as new.
    const watched = readObject(this.store, WATCHED_KEY);
    const stored = Object.hasOwn(watched, slug) ? watched[slug] : undefined;
    const member = watchedEntry(stored);
    if (!member || member.site !== site) return;
    if (read < (this.newestApplied.get(slug) ?? 0)) return;
    this.newestApplied.set(slug, read);

    // What a notification announces, the page lists by the time it shows; what left the document
    // the page stops listing.
    this.onRead(slug, alerts);
    const seen = new Set(member.seen);
    for (const alert of alerts) {
      if (seen.has(alert.id)) continue;
      this.notifier.notify(
        notificationTitle(alert),
        `${member.name} : ${alert.text}`,
        slug,
        alert.level,
      );
    }
    watched[slug] = { ...(stored as Record<string, unknown>), seen: idsOf(alerts) };
    writeJson(this.store, WATCHED_KEY, watched);
  }
}
