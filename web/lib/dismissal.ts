import { readText, writeJson, writeText, type LocalStore } from './store';

export type NotificationChoice = 'opened' | 'declined' | 'subscribed';

export function dismissedKey(slug: string): string {
  return `civora.dismissed.${slug}`;
}

export function notificationsKey(slug: string): string {
  return `civora.notifications.${slug}`;
}

export function readDismissed(store: LocalStore | null, slug: string): number[] {
  try {
    const parsed: unknown = JSON.parse(readText(store, dismissedKey(slug)) ?? '[]');
    return Array.isArray(parsed) ? parsed.filter((id): id is number => Number.isInteger(id)) : [];
  } catch {
    return [];
  }
}

/**
 * Hides an alert for good. Ids of alerts the authority no longer publishes are dropped here, so
 * the stored list never outgrows the alerts document; the newest dismissal goes last.
 */
export function dismissAlert(
  store: LocalStore | null,
  slug: string,
  id: number,
  loadedIds: readonly number[],
): number[] {
  const loaded = new Set(loadedIds);
  const kept = new Set(readDismissed(store, slug).filter((other) => loaded.has(other)));
  kept.delete(id);
  const dismissed = [...kept, id];
  writeJson(store, dismissedKey(slug), dismissed);
  return dismissed;
}

const CHOICES: ReadonlySet<string> = new Set<NotificationChoice>([
  'opened',
  'declined',
  'subscribed',
]);

function isNotificationChoice(value: string | null): value is NotificationChoice {
  return value !== null && CHOICES.has(value);
}

export function readNotificationChoice(
  store: LocalStore | null,
  slug: string,
): NotificationChoice | null {
  const stored = readText(store, notificationsKey(slug));
  return isNotificationChoice(stored) ? stored : null;
}

export function writeNotificationChoice(
  store: LocalStore | null,
  slug: string,
  choice: NotificationChoice,
): void {
  writeText(store, notificationsKey(slug), choice);
}
