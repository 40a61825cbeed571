// A tenant's manifest (app/manifest.json): what it is called, its colours and icon, its links,
// its push settings, how to reach it and the sections it offers. Only a name and a site are
// required; every other field falls back to a default on its own.
import { hasText, noteReplaced, textOr } from './fields.ts';
import { isHttpsUrl } from './https.ts';
import { isPlainObject } from './json.ts';
import { ignore, within, type Report, type Rule } from './problems.ts';

export type SectionName = 'alerts' | 'news' | 'events' | 'demarches' | 'practical_info';

export interface PushSettings {
  publicKey: string;
  subscribeUrl: string;
  unsubscribeUrl: string;
}

export interface Contact {
  address: string;
  phone: string;
  email: string;
}

export interface TenantManifest {
  name: string;
  shortName: string;
  description: string;
  themeColor: string;
  backgroundColor: string;
  icon: string | null;
  siteUrl: string;
  portalUrl: string | null;
  accessibilityUrl: string | null;
  notificationsUrl: string | null;
  push: PushSettings | null;
  contact: Contact;
  openingHours: string[];
  sections: SectionName[];
}

export const INVALID_MANIFEST_MESSAGE = 'Les informations de la collectivité sont invalides.';

/** A failed tenant load; its message is a French sentence meant for the user. */
export class TenantError extends Error {
  constructor(message: string = INVALID_MANIFEST_MESSAGE) {
    super(message);
    this.name = 'TenantError';
  }
}

export const DEFAULT_THEME_COLOR = '#1f3a5f';
export const DEFAULT_BACKGROUND_COLOR = '#ffffff';

export const SECTION_NAMES: readonly SectionName[] = Object.freeze([
  'alerts',
  'news',
  'events',
  'demarches',
  'practical_info',
]);

const COLOR_PATTERN = /^#[0-9a-fA-F]{6}$/;
const VAPID_KEY_PATTERN = /^[A-Za-z0-9_-]{87}$/;

function colorOr(value: unknown, fallback: string, report: Report): string {
  if (typeof value === 'string' && COLOR_PATTERN.test(value)) return value;
  noteReplaced(value, report, 'colour');
  return fallback;
}

function httpsOrNull(value: unknown, report: Report): string | null {
  if (isHttpsUrl(value)) return value;
  noteReplaced(value, report, 'https');
  return null;
}

function lastIcon(icons: unknown, report: Report): string | null {
  if (!Array.isArray(icons)) {
    noteReplaced(icons, report, 'list');
    return null;
  }
  for (let index = icons.length - 1; index >= 0; index -= 1) {
    const icon: unknown = icons[index];
    if (isPlainObject(icon) && isHttpsUrl(icon.src)) return icon.src;
    report(
      isPlainObject(icon)
        ? { path: [index, 'src'], rule: 'https', effect: 'dropped' }
        : { path: [index], rule: 'object', effect: 'dropped' },
    );
  }
  return null;
}

function normaliseContact(value: unknown, report: Report): Contact {
  if (!isPlainObject(value)) noteReplaced(value, report, 'object');
  const contact = isPlainObject(value) ? value : {};
  return {
    address: textOr(contact.address, '', within(report, 'address')),
    phone: textOr(contact.phone, '', within(report, 'phone')),
    email: textOr(contact.email, '', within(report, 'email')),
  };
}

function normaliseLines(value: unknown, report: Report): string[] {
  if (!Array.isArray(value)) {
    noteReplaced(value, report, 'list');
    return [];
  }
  for (const [index, line] of value.entries()) {
    if (typeof line !== 'string') report({ path: [index], rule: 'text', effect: 'dropped' });
  }
  return value.filter((line): line is string => typeof line === 'string');
}

function normaliseSections(value: unknown, report: Report): SectionName[] {
  if (!Array.isArray(value)) {
    noteReplaced(value, report, 'list');
    return [];
  }
  for (const [index, name] of value.entries()) {
    if (!SECTION_NAMES.includes(name as SectionName))
      report({ path: [index], rule: 'choice', effect: 'dropped' });
    else if (value.indexOf(name) < index)
      report({ path: [index], rule: 'unique', effect: 'dropped' });
  }
  return SECTION_NAMES.filter((name) => value.includes(name));
}

export function normalisePush(value: unknown, report: Report = ignore): PushSettings | null {
  const refuse = (key: string, rule: Rule): null => {
    report({ path: [key], rule, effect: 'replaced' });
    return null;
  };
  if (!isPlainObject(value)) {
    noteReplaced(value, report, 'object');
    return null;
  }
  const {
    public_key: publicKey,
    subscribe_url: subscribeUrl,
    unsubscribe_url: unsubscribeUrl,
  } = value;
  if (typeof publicKey !== 'string' || !VAPID_KEY_PATTERN.test(publicKey)) {
    return refuse('public_key', 'key');
  }
  if (!isHttpsUrl(subscribeUrl)) return refuse('subscribe_url', 'https');
  if (!isHttpsUrl(unsubscribeUrl)) return refuse('unsubscribe_url', 'https');
  return { publicKey, subscribeUrl, unsubscribeUrl };
}

export function normaliseManifest(value: unknown, report: Report = ignore): TenantManifest {
  const refuse = (path: string[], rule: Rule): never => {
    report({ path, rule, effect: 'refused' });
    throw new TenantError(INVALID_MANIFEST_MESSAGE);
  };
  if (!isPlainObject(value)) return refuse([], 'object');
  const { name, site_url: siteUrl } = value;
  if (!hasText(name)) return refuse(['name'], 'non-blank');
  if (!isHttpsUrl(siteUrl)) return refuse(['site_url'], 'https');
  const field = (key: string) => within(report, key);
  if (!hasText(value.short_name)) noteReplaced(value.short_name, field('short_name'), 'non-blank');
  return {
    name,
    // A short name of blanks would leave the app bar without a title.
    shortName: hasText(value.short_name) ? value.short_name : name,
    description: textOr(value.description, '', field('description')),
    themeColor: colorOr(value.theme_color, DEFAULT_THEME_COLOR, field('theme_color')),
    backgroundColor: colorOr(
      value.background_color,
      DEFAULT_BACKGROUND_COLOR,
      field('background_color'),
    ),
    icon: lastIcon(value.icons, field('icons')),
    siteUrl,
    portalUrl: httpsOrNull(value.portal_url, field('portal_url')),
    accessibilityUrl: httpsOrNull(value.accessibility_url, field('accessibility_url')),
    notificationsUrl: httpsOrNull(value.notifications_url, field('notifications_url')),
    push: normalisePush(value.push, field('push')),
    contact: normaliseContact(value.contact, field('contact')),
    openingHours: normaliseLines(value.opening_hours, field('opening_hours')),
    sections: normaliseSections(value.sections, field('sections')),
  };
}
