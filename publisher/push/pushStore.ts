// What the alert sender must not forget across a restart or a crash: who subscribed to which
// authority, which alerts it has already taken into account, where each push stands, and which
// worker holds it. Two stores keep it: a SQLite file in the data folder (one process, nothing to
// set up) and a PostgreSQL database that processes on several machines share. Every change is a
// transaction committed as soon as it is known (the outcomes of the pushes answered together go
// in one), so that a process killed at any instant loses no subscription and never pushes again
// what it recorded as sent.
import type { Alert } from '@civora/documents';
import type { PayloadSite } from './payload';
import type { NextStep } from './retryPolicy';
import type { Subscription } from './subscriptionBody';

export interface AlertOutcome {
  /** The alert's id and start, which together name it. */
  id: number;
  start: string;
  accepted: number;
  refused: number;
  pending: number;
}

/** A push still to be made: one alert to one subscription. */
export interface Delivery {
  alert: number;
  subscription: number;
  /** Attempts made so far. */
  attempts: number;
  tenant: string;
  endpoint: string;
  p256dh: string;
  auth: string;
  content: Alert;
  /** When the alert stops being worth delivering, in milliseconds since the epoch. */
  expiresAt: number;
  /** The authority as its pushes name it; null while no process has described it. */
  site: PayloadSite | null;
  /** Until when the worker that took it holds it; another may take it afterwards. */
  leaseUntil: number;
}

/** An authority as its notifications show it, whichever process sends them. */
export interface SiteDescription {
  key: string;
  siteUrl: string;
  name: string;
  icon: string | null;
}

/** An authority's alerts document read from afar, with what its last answer validated. */
export interface WatchedDocument {
  key: string;
  siteUrl: string;
  etag: string | null;
  lastModified: string | null;
  failures: number;
}

export interface ReadOutcome {
  etag: string | null;
  lastModified: string | null;
  failed: boolean;
  nextReadAt: number;
}

export interface StoreHealth {
  /** Pushes pending, due or not. */
  queueDepth: number;
  /** When the oldest alert that still has a pending push was recorded. */
  oldestPendingAt: number | null;
}

export type RecordedStep = { delivery: Delivery; step: NextStep };

export interface PushStore {
  /** Takes a subscription; the same endpoint again replaces its keys. */
  subscribe(tenant: string, subscription: Subscription): Promise<void>;
  /** Forgets a subscription and cancels what it still had to receive; unknown is no error. */
  unsubscribe(tenant: string, endpoint: string): Promise<void>;
  subscriptionCount(tenant: string): Promise<number>;
  /** Subscriptions of every authority together. */
  subscriptionTotal(): Promise<number>;
  /** Each recorded alert of the authority, the latest first, with where its pushes stand. */
  alertOutcomes(tenant: string): Promise<AlertOutcome[]>;
  /** Whether the sender has ever read this authority's alerts. */
  hasLooked(tenant: string): Promise<boolean>;
  /**
   * Takes in the alerts an authority's document lists now. On the first look they are only
   * recorded; afterwards each alert not yet recorded gets a pending push per subscription.
   * Pending pushes of recorded alerts the document no longer lists are cancelled. Gives the
   * number of alerts that were new and are to be pushed.
   */
  recordLook(
    tenant: string,
    alerts: readonly Alert[],
    now: number,
    expiresAt: (alert: Alert) => number,
  ): Promise<number>;
  /** Records how these authorities' notifications name them (sites served from folders). */
  describeSites(sites: readonly SiteDescription[]): Promise<void>;
  /** The registry's current list: adds new keys (due now), updates URL/name/icon, drops missing. */
  syncWatchedSites(sites: readonly SiteDescription[]): Promise<void>;
  /** Hands at most `limit` due documents to one worker, leased until now + leaseMs. */
  claimDueReads(
    worker: string,
    now: number,
    leaseMs: number,
    limit: number,
  ): Promise<WatchedDocument[]>;
  /** After a read: new validators (changed), failures reset or +1, next due time, lease released. */
  recordRead(key: string, outcome: ReadOutcome): Promise<void>;
  /**
   * Hands at most `limit` due pushes, the longest waiting first and then by turn, to one worker
   * until now + leaseMs; no other worker is handed them meanwhile.
   */
  claimDeliveries(worker: string, now: number, leaseMs: number, limit: number): Promise<Delivery[]>;
  /** Keeps the worker's hold on pushes it still works on until `until`. */
  renewLeases(worker: string, deliveries: readonly Delivery[], until: number): Promise<void>;
  /** Gives back pushes the worker took and will not make: due again at once. */
  releaseLeases(worker: string, deliveries: readonly Delivery[], now: number): Promise<void>;
  /** When the earliest pending push is due (or its lease ends); null when none is pending. */
  nextAttemptAt(): Promise<number | null>;
  /**
   * Records the steps of several pushes in one transaction. A push accepted clears its
   * subscription's count of alerts missed in a row; one refused adds to it, and a subscription
   * that reaches FORGET_AFTER_FAILED_ALERTS is forgotten.
   */
  recordSteps(steps: readonly RecordedStep[]): Promise<void>;
  health(): Promise<StoreHealth>;
  /** The value kept under `name`, set to `value` first if there was none. */
  claimSetting(name: string, value: string): Promise<string>;
  setting(name: string): Promise<string | null>;
  setSetting(name: string, value: string): Promise<void>;
  /** Calls `listener` when any process records new pushes; gives the way to stop listening. */
  onNewPushes(listener: () => void): () => void;
  close(): Promise<void>;
}

/**
 * A subscription that this many alerts in a row did not reach (its push service refused them
 * for good, or was still failing when they ended) is forgotten: its endpoint would otherwise be
 * sent every alert forever, whoever answers there.
 */
export const FORGET_AFTER_FAILED_ALERTS = 3;

/** The outcomes of a turn's pushes, grouped so that each kind is one statement. */
export interface GroupedSteps {
  accepted: Delivery[];
  refused: Delivery[];
  retry: { delivery: Delivery; at: number }[];
  /** Subscriptions their push service no longer knows. */
  gone: number[];
}

export function groupSteps(steps: readonly RecordedStep[]): GroupedSteps {
  const groups: GroupedSteps = { accepted: [], refused: [], retry: [], gone: [] };
  for (const { delivery, step } of steps) {
    if (step.kind === 'accepted') groups.accepted.push(delivery);
    else if (step.kind === 'refused') groups.refused.push(delivery);
    else if (step.kind === 'retry') groups.retry.push({ delivery, at: step.at });
    else groups.gone.push(delivery.subscription);
  }
  return groups;
}

/**
 * Each new push gets its turn among its push service's pushes of the alert (1 for the first
 * subscription of each service, 2 for the second…), and due pushes are handed out by turn: the
 * subscribers of one push service, however many, do not all come before another's. The service
 * is the endpoint's origin, as SQL reads it (`https://host[:port]`).
 */
export function turnOf(originOf: string): string {
  return `row_number() OVER (PARTITION BY lower(${originOf}) ORDER BY id)`;
}

/** Recorded alerts with pending pushes that the document no longer lists: withdrawn in time. */
export function withdrawnAlerts(
  pending: readonly { id: number; alertId: number; start: string }[],
  listed: readonly Alert[],
): number[] {
  const present = new Set(listed.map((alert) => `${alert.id} ${alert.start}`));
  return pending.filter((row) => !present.has(`${row.alertId} ${row.start}`)).map((row) => row.id);
}

/**
 * An alert's recorded text never changes: each is read once, and its pushes share the result
 * (so the sender can also keep what it makes of it by the object's identity).
 */
export function alertContents(): (alert: number, text: string) => Alert {
  const contents = new Map<number, Alert>();
  return (alert, text) => {
    let content = contents.get(alert);
    if (!content) {
      if (contents.size >= 1000) contents.clear();
      content = JSON.parse(text) as Alert;
      contents.set(alert, content);
    }
    return content;
  };
}

/** A delivery as both stores read it: the alert as JSON text, the site's columns apart. */
export type DeliveryRow = Pick<
  Delivery,
  'alert' | 'subscription' | 'attempts' | 'tenant' | 'endpoint' | 'p256dh' | 'auth'
> & { content: string; expires: number; siteUrl: string | null; icon: string | null };

export function deliveryOf(
  row: DeliveryRow,
  contentOf: (alert: number, text: string) => Alert,
  leaseUntil: number,
): Delivery {
  const { content, expires, siteUrl, icon, ...rest } = row;
  return {
    ...rest,
    content: contentOf(row.alert, content),
    expiresAt: expires,
    site: siteUrl === null ? null : { siteUrl, icon },
    leaseUntil,
  };
}
