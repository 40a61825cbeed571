// A registry the size of France: every current commune and every intercommunalité, built from
// the open administrative data of @etalab/decoupage-administratif. The names and the EPCI
// membership are real; the sites are made up (https://<slug>.example/).

import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import type { Collectivite } from '@civora/documents';

/** The fields read from data/communes.json. */
export interface CommuneRecord {
  code: string;
  nom: string;
  type: string;
}

/** The fields read from data/epci.json. */
export interface EpciRecord {
  code: string;
  nom: string;
  membres: readonly { code: string }[];
}

/** Lower-case ASCII letters and digits joined by single hyphens, as registry slugs must be. */
export function slugify(name: string): string {
  return name
    .normalize('NFD')
    .replace(/\p{Diacritic}/gu, '')
    .toLowerCase()
    .replace(/œ/g, 'oe')
    .replace(/æ/g, 'ae')
    .replace(/[^a-z0-9]+/g, '-')
    .replace(/^-+|-+$/g, '');
}

function slugOf(name: string, code: string): string {
  const base = slugify(name);
  const suffix = code.toLowerCase();
  return base ? `${base}-${suffix}` : suffix;
}

function entry(
  slug: string,
  name: string,
  type: Collectivite['type'],
  epci: string | null,
): Collectivite {
  return { slug, name, type, epci, site: `https://${slug}.example/`, portal: null, logo: null };
}

/**
 * Every current commune (in the data's order) followed by every EPCI. The code suffix keeps
 * slugs unique: namesakes abound ("Saint-Martin") and a commune's INSEE code has 5 characters
 * where an EPCI's SIREN has 9, so the two kinds cannot collide either.
 */
export function makeBigRegistry(
  communes: readonly CommuneRecord[],
  epcis: readonly EpciRecord[],
): Collectivite[] {
  const epciSlugs = epcis.map((epci) => slugOf(epci.nom, epci.code));
  const epciOfCommune = new Map<string, string>();
  epcis.forEach((epci, i) => {
    for (const member of epci.membres) {
      if (!epciOfCommune.has(member.code)) epciOfCommune.set(member.code, epciSlugs[i]!);
    }
  });
  const registry = [
    ...communes
      .filter((commune) => commune.type === 'commune-actuelle')
      .map((commune) =>
        entry(
          slugOf(commune.nom, commune.code),
          commune.nom,
          'commune',
          epciOfCommune.get(commune.code) ?? null,
        ),
      ),
    ...epcis.map((epci, i) => entry(epciSlugs[i]!, epci.nom, 'epci', null)),
  ];
  const slugs = new Set(registry.map((collectivite) => collectivite.slug));
  if (slugs.size !== registry.length) throw new Error('bigRegistry: two entries share a slug');
  return registry;
}

function readPackageData<T>(file: string): T {
  const path = createRequire(import.meta.url).resolve(
    `@etalab/decoupage-administratif/data/${file}`,
  );
  return JSON.parse(readFileSync(path, 'utf8')) as T;
}

/** The installed package's communes and EPCIs (Node only). */
export function readDecoupage(): { communes: CommuneRecord[]; epcis: EpciRecord[] } {
  return {
    communes: readPackageData<CommuneRecord[]>('communes.json'),
    epcis: readPackageData<EpciRecord[]>('epci.json'),
  };
}

/** About 35,000 communes and 1,250 EPCIs, each a valid registry entry (Node only). */
export function bigRegistry(): Collectivite[] {
  const { communes, epcis } = readDecoupage();
  return makeBigRegistry(communes, epcis);
}
