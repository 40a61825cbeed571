// A tenant's alerts (app/alerts.json): a list of items, each kept or dropped on its own.
import { parseDateText } from './dateText.ts';
import { textOr } from './fields.ts';
import { isPlainObject } from './json.ts';
import { ignore, within, type Report, type Rule } from './problems.ts';

export type AlertLevel = 'urgent' | 'important' | 'information';

export interface Alert {
  id: number;
  title: string;
  text: string;
  level: AlertLevel;
  start: string;
  end: string | null;
}

export const ALERT_LEVELS: readonly AlertLevel[] = Object.freeze([
  'urgent',
  'important',
  'information',
]);

/**
 * The most alerts kept of one tenant. A tenant has a handful at a time; a document listing tens
 * of thousands would freeze every screen that lists them, and fill the store. Past it, the most
 * recent are kept: tools that append new alerts at the end would otherwise hide every new one.
 */
export const MAX_ALERTS = 100;

function isDateText(value: unknown): value is string {
  return typeof value === 'string' && parseDateText(value) !== null;
}

function normaliseAlert(item: unknown, report: Report): Alert | null {
  const drop = (path: string[], rule: Rule): null => {
    report({ path, rule, effect: 'dropped' });
    return null;
  };
  if (!isPlainObject(item)) return drop([], 'object');
  const { id, title, level, start } = item;
  if (typeof id !== 'number' || !Number.isInteger(id)) return drop(['id'], 'integer');
  if (typeof title !== 'string') return drop(['title'], 'text');
  if (!ALERT_LEVELS.includes(level as AlertLevel)) return drop(['level'], 'choice');
  if (!isDateText(start)) return drop(['start'], 'date');
  // An alert must say when it ends, if only with null: a missing field is a malformed item.
  const end = item.end;
  if (end === undefined) return drop(['end'], 'present');
  if (end !== null && !isDateText(end)) return drop(['end'], 'date');
  const text = textOr(item.text, '', within(report, 'text'));
  return { id, title, text, level: level as AlertLevel, start, end };
}

/**
 * The alerts that a list of items gives, in document order, and the items that hold them all (the
 * same alerts are read again from those alone): the list itself up to MAX_ALERTS alerts. Past it,
 * those that start last are kept, the earlier one in the document on equal starts, and only their
 * items hold them, so that a long document appended to over years is not kept whole.
 */
export function readAlerts(
  items: readonly unknown[],
  report: Report = ignore,
): { alerts: Alert[]; items: readonly unknown[] } {
  const valid: { alert: Alert; index: number; start: number }[] = [];
  // The screens list alerts by id: a second alert with the same id would break the list.
  const ids = new Set<number>();
  items.forEach((item, index) => {
    const alert = normaliseAlert(item, within(report, index));
    if (alert && ids.has(alert.id)) {
      report({ path: [index, 'id'], rule: 'unique', effect: 'dropped' });
    } else if (alert) {
      ids.add(alert.id);
      // The normaliser kept it: its start follows the date rule.
      valid.push({ alert, index, start: parseDateText(alert.start)! });
    }
  });
  if (valid.length <= MAX_ALERTS) {
    return { alerts: valid.map((entry) => entry.alert), items };
  }
  const newest = [...valid].sort((a, b) => b.start - a.start || a.index - b.index);
  for (const { index } of newest.slice(MAX_ALERTS)) {
    report({ path: [index], rule: 'limit', effect: 'dropped' });
  }
  const kept = new Set(newest.slice(0, MAX_ALERTS));
  const alerts = valid.filter((entry) => kept.has(entry));
  return {
    alerts: alerts.map((entry) => entry.alert),
    items: alerts.map((entry) => items[entry.index]),
  };
}

/**
 * The alerts of a document the page reads; null when its top level is not one (not an object, or
 * its `items` not a list), which the page takes for a document without alerts. Only a document
 * read may say that an alert was withdrawn: a moment's broken or emptied file is no withdrawal.
 */
export function readAlertsDocument(value: unknown, report: Report = ignore): Alert[] | null {
  if (!isPlainObject(value) || !Array.isArray(value.items)) {
    report({
      path: isPlainObject(value) ? ['items'] : [],
      rule: isPlainObject(value) ? 'list' : 'object',
      effect: 'refused',
    });
    return null;
  }
  return readAlerts(value.items, within(report, 'items')).alerts;
}

export function normaliseAlerts(value: unknown, report: Report = ignore): Alert[] {
  return readAlertsDocument(value, report) ?? [];
}

const LEVEL_PREFIX: Record<AlertLevel, string> = {
  urgent: 'Urgent : ',
  important: 'Important : ',
  information: '',
};

/** An alert's notification title, the same on the desktop and in a push to a browser or phone. */
export function notificationTitle(alert: Pick<Alert, 'level' | 'title'>): string {
  return LEVEL_PREFIX[alert.level] + alert.title;
}
