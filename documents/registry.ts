// The registry document: the list of tenants that a registry host publishes, each entry checked
// on its own, the list as a whole for unique slugs and for links that lead somewhere.
import { isHttpsUrl } from './https.ts';
import { isPlainObject } from './json.ts';
import { ignore, within, type Report, type Rule } from './problems.ts';
import { finish, type Steps } from './steps.ts';

export type TenantType = 'commune' | 'epci';

export interface Collectivite {
  slug: string;
  name: string;
  type: TenantType;
  epci: string | null;
  site: string;
  portal: string | null;
  logo: string | null;
}

export type Registry = Collectivite[];

export class RegistryError extends Error {
  constructor(message = 'Le registre des collectivités n’est pas une liste.') {
    super(message);
    this.name = 'RegistryError';
  }
}

const SLUG_PATTERN = /^[a-z0-9]+(?:-[a-z0-9]+)*$/;

function optionalUrl(value: unknown): { ok: boolean; value: string | null } {
  if (value === undefined || value === null) return { ok: true, value: null };
  return isHttpsUrl(value) ? { ok: true, value } : { ok: false, value: null };
}

export function validateCollectivite(value: unknown, report: Report = ignore): Collectivite | null {
  const refuse = (path: string[], rule: Rule): null => {
    report({ path, rule, effect: 'dropped' });
    return null;
  };
  if (!isPlainObject(value)) return refuse([], 'object');
  const { slug, name, type, site } = value;
  const epci = value.epci ?? null;
  if (typeof slug !== 'string' || !SLUG_PATTERN.test(slug)) return refuse(['slug'], 'slug');
  if (typeof name !== 'string' || name.trim() === '') return refuse(['name'], 'non-blank');
  if (type !== 'commune' && type !== 'epci') return refuse(['type'], 'choice');
  if (epci !== null && typeof epci !== 'string') return refuse(['epci'], 'text');
  if (epci !== null && type !== 'commune') return refuse(['epci'], 'commune-only');
  if (!isHttpsUrl(site)) return refuse(['site'], 'https');
  const portal = optionalUrl(value.portal);
  if (!portal.ok) return refuse(['portal'], 'https');
  const logo = optionalUrl(value.logo);
  if (!logo.ok) return refuse(['logo'], 'https');
  return { slug, name, type, epci, site, portal: portal.value, logo: logo.value };
}

export function validateRegistry(value: unknown, report: Report = ignore): Registry {
  return finish(validateRegistrySteps(value, report));
}

// Entries checked between two steps: a few milliseconds' work on a slow machine.
const ENTRIES_PER_STEP = 512;

/** `validateRegistry` cut into steps, for lists too long to check at once. */
export function* validateRegistrySteps(value: unknown, report: Report = ignore): Steps<Registry> {
  if (!Array.isArray(value)) {
    report({ path: [], rule: 'list', effect: 'refused' });
    throw new RegistryError();
  }
  const kept = new Map<string, Collectivite>();
  const positions = new Map<Collectivite, number>();
  for (const [index, element] of value.entries()) {
    if (index % ENTRIES_PER_STEP === ENTRIES_PER_STEP - 1) yield;
    const entry = validateCollectivite(element, within(report, index));
    if (entry && kept.has(entry.slug)) {
      report({ path: [index, 'slug'], rule: 'unique', effect: 'dropped' });
    } else if (entry) {
      kept.set(entry.slug, entry);
      positions.set(entry, index);
    }
  }
  yield;
  const entries = [...kept.values()];
  for (const entry of entries) {
    if (entry.epci !== null && kept.get(entry.epci)?.type !== 'epci') {
      report({ path: [positions.get(entry)!, 'epci'], rule: 'link', effect: 'replaced' });
      entry.epci = null;
    }
  }
  return entries;
}
