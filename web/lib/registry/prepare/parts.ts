// A registry in a form that crosses from a worker to the page at little cost: a few long strings
// and typed arrays instead of tens of thousands of records, which the page would otherwise
// rebuild one property at a time in a single long task. The page makes the records again in
// short steps.
import type { Collectivite, Registry, Steps } from '@civora/documents';
import type { RegistryParts } from '../messages';

const EPCI = 1;
const PORTAL = 2;
const LOGO = 4;
const SITE_WRITTEN = 8;

const PER_STEP = 512;

export function* registryParts(registry: Registry): Steps<RegistryParts> {
  const count = registry.length;
  const parts: RegistryParts = {
    slugs: '',
    slugEnds: new Int32Array(count),
    names: '',
    nameEnds: new Int32Array(count),
    kinds: new Uint8Array(count),
    epci: new Int32Array(count),
    sites: new Int32Array(count),
    patterns: [],
    extras: [],
  };
  const places = new Map(registry.map((entry, i) => [entry.slug, i]));
  const patternNumbers = new Map<string, number>();
  const slugs: string[] = [];
  const names: string[] = [];
  let slugEnd = 0;
  let nameEnd = 0;
  for (const [i, entry] of registry.entries()) {
    if (i % PER_STEP === PER_STEP - 1) yield;
    slugs.push(entry.slug);
    names.push(entry.name);
    parts.slugEnds[i] = slugEnd += entry.slug.length;
    parts.nameEnds[i] = nameEnd += entry.name.length;
    let kind = entry.type === 'epci' ? EPCI : 0;
    parts.epci[i] = entry.epci === null ? 0 : places.get(entry.epci)! + 1;
    const at = entry.site.indexOf(entry.slug);
    if (at < 0) {
      kind |= SITE_WRITTEN;
      parts.extras.push(entry.site);
    } else {
      const before = entry.site.slice(0, at);
      const after = entry.site.slice(at + entry.slug.length);
      // JSON of the pair: no separator could be confused with the texts themselves.
      const key = JSON.stringify([before, after]);
      let number = patternNumbers.get(key);
      if (number === undefined) {
        number = parts.patterns.push(before, after) / 2 - 1;
        patternNumbers.set(key, number);
      }
      parts.sites[i] = number;
    }
    if (entry.portal !== null) {
      kind |= PORTAL;
      parts.extras.push(entry.portal);
    }
    if (entry.logo !== null) {
      kind |= LOGO;
      parts.extras.push(entry.logo);
    }
    parts.kinds[i] = kind;
  }
  parts.slugs = slugs.join('');
  parts.names = names.join('');
  return parts;
}

/** The typed arrays of the parts, to hand over rather than copy. */
export function partsBuffers(parts: RegistryParts): ArrayBuffer[] {
  const { slugEnds, nameEnds, kinds, epci, sites } = parts;
  return [slugEnds, nameEnds, kinds, epci, sites].map((array) => array.buffer as ArrayBuffer);
}

export function* registryFromParts(parts: RegistryParts): Steps<Registry> {
  const { slugs, slugEnds, names, nameEnds, kinds, epci, sites, patterns, extras } = parts;
  const slugAt = (i: number) => slugs.slice(i === 0 ? 0 : slugEnds[i - 1], slugEnds[i]);
  const registry: Collectivite[] = [];
  let extra = 0;
  for (let i = 0; i < kinds.length; i++) {
    if (i % PER_STEP === PER_STEP - 1) yield;
    const kind = kinds[i]!;
    const slug = slugAt(i);
    const pattern = 2 * sites[i]!;
    const site =
      kind & SITE_WRITTEN ? extras[extra++]! : patterns[pattern]! + slug + patterns[pattern + 1]!;
    const portal = kind & PORTAL ? extras[extra++]! : null;
    const logo = kind & LOGO ? extras[extra++]! : null;
    registry.push({
      slug,
      name: names.slice(i === 0 ? 0 : nameEnds[i - 1], nameEnds[i]),
      type: kind & EPCI ? 'epci' : 'commune',
      epci: epci[i] === 0 ? null : slugAt(epci[i]! - 1),
      site,
      portal,
      logo,
    });
  }
  return registry;
}
