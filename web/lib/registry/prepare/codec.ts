// The stored copy of the registry, in a form that fits the web view's storage quota (about five
// million one-byte characters) even for every commune of France: one list per field instead of
// field names in every entry, an intercommunalité named by its place in the list instead of its
// slug, each site written as a shared pattern around the entry's slug when it holds it, and
// only the portals and logos that are set. Characters beyond Latin-1 are escaped, since one of
// them would make the web view store the whole text at two bytes a character.
import { finish, type Registry, type Steps } from '@civora/documents';

const FORMAT = 'civora.registry/columns';

interface Columns {
  format: typeof FORMAT;
  slug: string[];
  name: string[];
  /** One letter per entry: `c` for a commune, `e` for an intercommunalité. */
  type: string;
  /** 0 for none, else 1 + the place of the entry's intercommunalité in the list. */
  epci: number[];
  /** The site itself, or the number of a pattern of `sitePatterns` to wrap around the slug. */
  site: Array<string | number>;
  /** Text before and after the slug. */
  sitePatterns: Array<[string, string]>;
  /** Portals and logos that are set, by the entry's place in the list. */
  portal: Record<string, string>;
  logo: Record<string, string>;
  /** What the copy was made from (see `encodeRegistry`); absent in copies of earlier versions. */
  source?: string;
}

// Entries, or list items written, between two steps.
const PER_STEP = 512;

function latin1(json: string): string {
  return json.replace(
    /[\u0100-\uffff]/g,
    (c) => `\\u${c.charCodeAt(0).toString(16).padStart(4, '0')}`,
  );
}

/**
 * The text to store for a validated registry; `source`, when given, is kept with it to tell later
 * whether a document received is the one this copy was made from.
 */
export function encodeRegistry(registry: Registry, source?: string): string {
  return finish(encodeRegistrySteps(registry, source));
}

/** A list written as JSON a few hundred items at a time. */
function* listSteps(list: readonly unknown[]): Steps<string> {
  const pieces: string[] = [];
  for (let start = 0; start < list.length; start += PER_STEP) {
    pieces.push(JSON.stringify(list.slice(start, start + PER_STEP)).slice(1, -1));
    yield;
  }
  return `[${pieces.join(',')}]`;
}

export function* encodeRegistrySteps(registry: Registry, source?: string): Steps<string> {
  const places = new Map(registry.map((entry, i) => [entry.slug, i]));
  // Pattern numbers by the text before the slug, then by the text after it.
  const patterns = new Map<string, Map<string, number>>();
  const columns: Columns = {
    format: FORMAT,
    slug: [],
    name: [],
    type: '',
    epci: [],
    site: [],
    sitePatterns: [],
    portal: {},
    logo: {},
  };
  let types = '';
  for (const [i, entry] of registry.entries()) {
    if (i % PER_STEP === PER_STEP - 1) yield;
    columns.slug.push(entry.slug);
    columns.name.push(entry.name);
    types += entry.type === 'epci' ? 'e' : 'c';
    columns.epci.push(entry.epci === null ? 0 : places.get(entry.epci)! + 1);
    const at = entry.site.indexOf(entry.slug);
    if (at < 0) {
      columns.site.push(entry.site);
    } else {
      const before = entry.site.slice(0, at);
      const after = entry.site.slice(at + entry.slug.length);
      let byAfter = patterns.get(before);
      if (!byAfter) patterns.set(before, (byAfter = new Map<string, number>()));
      let number = byAfter.get(after);
      if (number === undefined) {
        number = columns.sitePatterns.push([before, after]) - 1;
        byAfter.set(after, number);
      }
      columns.site.push(number);
    }
    if (entry.portal !== null) columns.portal[i] = entry.portal;
    if (entry.logo !== null) columns.logo[i] = entry.logo;
  }
  columns.type = types;
  if (source !== undefined) columns.source = source;
  // Member by member and long lists piece by piece: the same text as the whole at once.
  const written: string[] = [];
  for (const [key, value] of Object.entries(columns)) {
    const text = Array.isArray(value) ? yield* listSteps(value) : JSON.stringify(value);
    written.push(`${JSON.stringify(key)}:${latin1(text)}`);
    yield;
  }
  return `{${written.join(',')}}`;
}

function isColumns(value: unknown): value is Columns {
  if (typeof value !== 'object' || value === null) return false;
  const columns = value as Partial<Columns>;
  return (
    columns.format === FORMAT &&
    Array.isArray(columns.slug) &&
    Array.isArray(columns.name) &&
    typeof columns.type === 'string' &&
    Array.isArray(columns.epci) &&
    Array.isArray(columns.site) &&
    Array.isArray(columns.sitePatterns) &&
    typeof columns.portal === 'object' &&
    columns.portal !== null &&
    typeof columns.logo === 'object' &&
    columns.logo !== null
  );
}

/**
 * The registry list held by a parsed stored value, still to be validated: the columns spread
 * back into entries, or the value itself for a copy stored as a plain list by earlier versions.
 * A value of neither form is returned as it is, for validation to refuse.
 */
export function decodeRegistry(value: unknown): unknown {
  return finish(decodeRegistrySteps(value));
}

/** What a stored copy was made from, when it says. */
export function storedSource(value: unknown): string | null {
  return isColumns(value) && typeof value.source === 'string' ? value.source : null;
}

export function* decodeRegistrySteps(value: unknown): Steps<unknown> {
  if (!isColumns(value)) return value;
  const { slug, name, type, epci, site, sitePatterns, portal, logo } = value;
  const entries: unknown[] = [];
  for (const [i, entrySlug] of slug.entries()) {
    if (i % PER_STEP === PER_STEP - 1) yield;
    const link = epci[i];
    const written = site[i];
    const pattern = typeof written === 'number' ? sitePatterns[written] : undefined;
    entries.push({
      slug: entrySlug,
      name: name[i],
      type: type[i] === 'e' ? 'epci' : type[i] === 'c' ? 'commune' : type[i],
      // A link that leads nowhere is kept as written, so that validation refuses the entry.
      epci: link === 0 ? null : typeof link === 'number' ? (slug[link - 1] ?? link) : link,
      site: Array.isArray(pattern) ? `${pattern[0]}${entrySlug}${pattern[1]}` : written,
      portal: Object.hasOwn(portal, i) ? portal[i] : null,
      logo: Object.hasOwn(logo, i) ? logo[i] : null,
    });
  }
  return entries;
}
