// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { checkAlerts, checkManifest, checkRegistry } from './documents';
import type { Finding } from './findings';

const NOW = Date.parse('2026-12-13T12:00:00Z');
const SITE = 'https://www.ville.example/';
const KEY = 'B'.repeat(87);

const entry = (fields: Record<string, unknown>) => ({
  slug: 'ville',
  name: 'Ville',
  type: 'commune',
  site: SITE,
  ...fields,
});
const manifest = (fields: Record<string, unknown> = {}) => ({
  name: 'Ville',
  site_url: SITE,
  sections: ['alerts'],
  ...fields,
});
const alert = (fields: Record<string, unknown>) => ({
  id: 1,
  title: 'Coupure',
  text: 'Rue haute',
  level: 'urgent',
  start: '2026-12-13T08:00:00+01:00',
  end: null,
  ...fields,
});

function summary(findings: Finding[]): string[] {
  return findings.map((finding) => `${finding.severity} ${finding.path}`);
}

describe('registry documents', () => {
  it.each([
    ['an object instead of a list', { entries: [] }, ['error $']],
    ['an entry that is no object', [entry({}), 'ville'], ['error $[1]']],
    ['a slug with capitals', [entry({ slug: 'Ville' })], ['error $[0].slug']],
    ['a blank name', [entry({ name: '  ' })], ['error $[0].name']],
    ['an unknown type', [entry({ type: 'region' })], ['error $[0].type']],
    [
      'an intercommunalité inside another',
      [entry({ type: 'epci', epci: 'x' })],
      ['error $[0].epci'],
    ],
    ['a number as intercommunalité', [entry({ epci: 3 })], ['error $[0].epci']],
    ['a site over HTTP', [entry({ site: 'http://www.ville.example/' })], ['error $[0].site']],
    ['a portal over HTTP', [entry({ portal: 'http://x.example/' })], ['error $[0].portal']],
    ['a logo over HTTP', [entry({ logo: 'http://x.example/l.svg' })], ['error $[0].logo']],
    ['a slug taken twice', [entry({}), entry({ name: 'Autre' })], ['error $[1].slug']],
    ['a link to no intercommunalité', [entry({ epci: 'nulle-part' })], ['error $[0].epci']],
    ['an empty list', [], ['warning $']],
  ])('%s', (_case, document, expected) => {
    expect(summary(checkRegistry(document))).toEqual(expected);
  });

  it('says why an entry is dropped, in French, naming the entry', () => {
    const [finding] = checkRegistry([entry({ type: 'region' })]);
    expect(finding).toEqual({
      document: 'app/registry.json',
      path: '$[0].type',
      severity: 'error',
      message:
        'entrée 1 (« ville ») : type « region » : valeur inconnue (admises : commune, epci), ' +
        'l’entrée sera ignorée.',
    });
  });

  it('finds nothing in a sound registry', () => {
    const epci = entry({ slug: 'cc', type: 'epci', name: 'CC' });
    expect(checkRegistry([entry({ epci: 'cc' }), epci])).toEqual([]);
  });
});

describe('manifests', () => {
  it.each([
    ['a list instead of an object', [], ['error $']],
    ['no name', manifest({ name: undefined }), ['error $.name']],
    [
      'a site address over HTTP',
      manifest({ site_url: 'http://www.ville.example/' }),
      ['error $.site_url'],
    ],
    ['a blank short name', manifest({ short_name: ' ' }), ['error $.short_name']],
    ['a colour name', manifest({ theme_color: 'navy' }), ['error $.theme_color']],
    [
      'a three-digit background',
      manifest({ background_color: '#fff' }),
      ['error $.background_color'],
    ],
    [
      'icons over HTTP and not objects',
      manifest({ icons: [{ src: `${SITE}a.svg` }, 'b.svg', { src: 'http://x.example/c.svg' }] }),
      ['warning $.icons[2].src', 'warning $.icons[1]'],
    ],
    ['a portal over HTTP', manifest({ portal_url: 'http://x.example/' }), ['error $.portal_url']],
    ['a short push key', manifest({ push: { public_key: 'abc' } }), ['error $.push.public_key']],
    [
      'a push address over HTTP',
      manifest({
        push: { public_key: KEY, subscribe_url: 'http://x.example/', unsubscribe_url: SITE },
      }),
      ['error $.push.subscribe_url'],
    ],
    ['a contact that is a text', manifest({ contact: 'mairie' }), ['error $.contact']],
    [
      'a telephone number as a number',
      manifest({ contact: { phone: 241 } }),
      ['error $.contact.phone'],
    ],
    [
      'an opening hour that is no text',
      manifest({ opening_hours: ['Lundi', 9] }),
      ['error $.opening_hours[1]'],
    ],
    [
      'unknown and repeated sections',
      manifest({ sections: ['alerts', 'meteo', 'alerts'] }),
      ['error $.sections[1]', 'error $.sections[2]'],
    ],
    ['a pale brand', manifest({ theme_color: '#F4C542' }), ['warning $.theme_color']],
    [
      'a portal on another origin',
      manifest({ portal_url: 'https://demarches.example/' }),
      ['warning $.portal_url'],
    ],
    [
      'a procedures section without portal',
      manifest({ sections: ['demarches'] }),
      ['warning $.sections'],
    ],
  ])('%s', (_case, document, expected) => {
    expect(summary(checkManifest(document).findings)).toEqual(expected);
  });

  it('says what the application does instead', () => {
    expect(checkManifest(manifest({ theme_color: 'navy' })).findings[0]!.message).toBe(
      'couleur principale (theme_color) « navy » : couleur #rrggbb attendue, une valeur par ' +
        'défaut sera utilisée.',
    );
    expect(checkManifest(manifest({ name: undefined })).findings[0]!.message).toBe(
      'nom (name) absent : texte non vide attendu, l’application refusera la collectivité entière.',
    );
    expect(checkManifest(manifest({ theme_color: '#F4C542' })).findings[0]!.message).toBe(
      'couleur principale #F4C542 trop claire : sur le fond blanc, les pavés et l’onglet ' +
        'courant de cette couleur ne ressortent qu’à 1,6:1 (3:1 attendu) ; foncez-la.',
    );
  });

  it('gives back the manifest as the page reads it, or null when refused', () => {
    expect(checkManifest(manifest({ short_name: 'V' })).manifest?.shortName).toBe('V');
    expect(checkManifest({ name: 'Ville' }).manifest).toBeNull();
  });
});

describe('alerts documents', () => {
  const sound = checkManifest(manifest()).manifest;

  it.each([
    ['a list instead of an object', [alert({})], ['error $']],
    ['no items', { alerts: [] }, ['error $.items']],
    ['an alert that is no object', { items: ['Coupure'] }, ['error $.items[0]']],
    ['an id with a fraction', { items: [alert({ id: 1.5 })] }, ['error $.items[0].id']],
    ['an id as text', { items: [alert({ id: '1' })] }, ['error $.items[0].id']],
    ['no title', { items: [alert({ title: undefined })] }, ['error $.items[0].title']],
    ['a level in capitals', { items: [alert({ level: 'URGENT' })] }, ['error $.items[0].level']],
    ['an unreadable start', { items: [alert({ start: 'demain' })] }, ['error $.items[0].start']],
    ['no end field', { items: [alert({ end: undefined })] }, ['error $.items[0].end']],
    ['an unreadable end', { items: [alert({ end: 'bientôt' })] }, ['error $.items[0].end']],
    ['a text that is a number', { items: [alert({ text: 3 })] }, ['error $.items[0].text']],
    [
      'an end that has passed',
      { items: [alert({ end: '2026-12-01T00:00:00Z' })] },
      ['warning $.items[0].end'],
    ],
    [
      'an end before the start',
      { items: [alert({ start: '2026-12-20T00:00:00Z', end: '2026-12-19T00:00:00Z' })] },
      ['warning $.items[0].end', 'warning $.items[0].start'],
    ],
    [
      'a start to come',
      { items: [alert({ start: '2026-12-24T00:00:00Z' })] },
      ['warning $.items[0].start'],
    ],
    ['a blank title', { items: [alert({ title: ' ' })] }, ['warning $.items[0].title']],
    [
      'an id taken twice, the second one over',
      { items: [alert({}), alert({ end: '2026-12-01T00:00:00Z' })] },
      ['error $.items[1].id'],
    ],
    [
      'more alerts than the application reads',
      { items: Array.from({ length: 102 }, (_, index) => alert({ id: index })) },
      ['warning $.items'],
    ],
  ])('%s', (_case, document, expected) => {
    expect(summary(checkAlerts(document, sound, NOW))).toEqual(expected);
  });

  it('names the alert by its place and gives the accepted levels', () => {
    const document = { items: [alert({}), alert({ id: 2 }), alert({ id: 3, level: 'critique' })] };
    expect(checkAlerts(document, sound, NOW)).toEqual([
      {
        document: 'app/alerts.json',
        path: '$.items[2].level',
        severity: 'error',
        message:
          'alerte 3 : niveau (level) « critique » : valeur inconnue (admises : urgent, ' +
          'important, information), l’alerte sera ignorée.',
      },
    ]);
  });

  it('warns, past 100 alerts, which ones are too old to be shown, and checks only the others', () => {
    // Appended at the end, newer each time, the first ones one day earlier than the next.
    const start = (day: number) => `2026-11-${String(day).padStart(2, '0')}T08:00:00Z`;
    const items = Array.from({ length: 103 }, (_, index) =>
      alert({ id: index, start: start(Math.min(index, 10) + 1), end: '2026-12-01T00:00:00Z' }),
    );
    const [limit, ...rest] = checkAlerts({ items }, sound, NOW);
    expect(limit).toEqual({
      document: 'app/alerts.json',
      path: '$.items',
      severity: 'warning',
      message:
        '103 alertes valides : l’application n’affiche que les 100 plus récentes (par date de ' +
        'début), les 3 plus anciennes (alertes 1, 2, 3) seront ignorées ; retirez-les.',
    });
    // Each alert shown has passed its end; those left out are not told of twice.
    expect(rest.map((finding) => finding.path)).toEqual(
      Array.from({ length: 100 }, (_, index) => `$.items[${index + 3}].end`),
    );
  });

  const forms =
    'date attendue sous la forme AAAA-MM-JJ ou AAAA-MM-JJTHH:MM:SS suivie de Z, ±HH:MM ou ' +
    '±HHMM (2026-12-13T18:00:00+01:00), ou sous celle des courriels (Sun, 13 Dec 2026 18:00:00 ' +
    '+0100)';
  it.each([
    ['2026-12-13 18:00:00 +0100', 'start', forms],
    ['01/12/2027', 'end', forms],
    [
      '2027-02-30',
      'end',
      'ce jour n’existe pas (mois de 1 à 12, pas de 30 février ni de 31 avril)',
    ],
    [
      'Sun, 13 Dec 2026 24:30:00 +0100',
      'start',
      'cette heure n’existe pas (de 00:00:00 à 23:59:59, ou 24:00 pour la fin du jour)',
    ],
    ['2026-12-13T18:00+2400', 'end', 'ce décalage horaire n’existe pas (de -23:59 à +23:59)'],
    [
      'Mon, 13 Dec 2026 18:00:00 +0100',
      'start',
      'le jour de la semaine n’est pas celui de cette date',
    ],
  ])('drops an alert dated %j, and says why', (text, field, why) => {
    expect(checkAlerts({ items: [alert({ [field]: text })] }, sound, NOW)).toEqual([
      {
        document: 'app/alerts.json',
        path: `$.items[0].${field}`,
        severity: 'error',
        message:
          `alerte 1 : ${field === 'start' ? 'début (start)' : 'fin (end)'} « ${text} » : ` +
          `${why}, l’alerte sera ignorée.`,
      },
    ]);
  });

  it.each(['2026-12-13T18:00:00+0100', 'Sun, 13 Dec 2026 18:00:00 +0100'])(
    'takes an alert starting %j, at 17:00 UTC, as the page does',
    (start) => {
      const startTime = Date.parse('2026-12-13T17:00:00Z');
      const document = { items: [alert({ start })] };
      expect(summary(checkAlerts(document, sound, startTime - 1))).toEqual([
        'warning $.items[0].start',
      ]);
      expect(checkAlerts(document, sound, startTime)).toEqual([]);
    },
  );

  it('reads dates as the page does: a time without zone is local, the date must exist', () => {
    const localEvening = new Date(2026, 11, 13, 18, 0).getTime();
    const document = { items: [alert({ start: '2026-12-13T18:00', end: '2028-02-29' })] };
    expect(summary(checkAlerts(document, sound, localEvening - 1))).toEqual([
      'warning $.items[0].start',
    ]);
    expect(checkAlerts(document, sound, localEvening)).toEqual([]);
  });

  it('warns that alerts go unread when the manifest lists no alerts section', () => {
    const withoutAlerts = checkManifest(manifest({ sections: ['practical_info'] })).manifest;
    expect(summary(checkAlerts({ items: [alert({})] }, withoutAlerts, NOW))).toEqual(['warning $']);
  });
});
