// Checks the three documents a tenant or a registry host publishes, with the page's own
// validators: every problem they report becomes a finding, and a few values that the page
// takes but that would surprise an author become warnings.
import {
  ALERT_LEVELS,
  ALERTS_DOCUMENT,
  contrastRatio,
  formatDate,
  MANIFEST_DOCUMENT,
  MAX_ALERTS,
  normaliseAlerts,
  normaliseManifest,
  parseDateText,
  readDateText,
  REGISTRY_DOCUMENT,
  SECTION_NAMES,
  validateRegistry,
  type DateRefusal,
  type Problem,
  type Rule,
  type TenantManifest,
} from '@civora/documents';
import { formatPath, quote, valueAt, type Finding } from './findings';

export { ALERTS_DOCUMENT, MANIFEST_DOCUMENT, REGISTRY_DOCUMENT };

/** Contrast that a part of the interface needs against its surroundings (WCAG 2.x, AA). */
const INTERFACE_CONTRAST = 3;

const LABELS: Record<string, string> = {
  slug: 'identifiant (slug)',
  name: 'nom (name)',
  type: 'type',
  epci: 'intercommunalité (epci)',
  site: 'adresse du site (site)',
  portal: 'portail (portal)',
  logo: 'logo',
  id: 'identifiant (id)',
  title: 'titre (title)',
  text: 'texte (text)',
  level: 'niveau (level)',
  start: 'début (start)',
  end: 'fin (end)',
  items: 'liste des alertes (items)',
  short_name: 'nom court (short_name)',
  description: 'description',
  theme_color: 'couleur principale (theme_color)',
  background_color: 'couleur de fond (background_color)',
  icons: 'icônes (icons)',
  src: 'adresse de l’icône (src)',
  site_url: 'adresse du site (site_url)',
  portal_url: 'portail des démarches (portal_url)',
  accessibility_url: 'déclaration d’accessibilité (accessibility_url)',
  notifications_url: 'page des alertes (notifications_url)',
  push: 'bloc push',
  public_key: 'clé publique (public_key)',
  subscribe_url: 'adresse d’abonnement (subscribe_url)',
  unsubscribe_url: 'adresse de désabonnement (unsubscribe_url)',
  contact: 'contact',
  address: 'adresse postale (address)',
  phone: 'téléphone (phone)',
  email: 'courriel (email)',
  opening_hours: 'horaires (opening_hours)',
  sections: 'rubriques (sections)',
};

const CHOICES: Record<string, readonly string[]> = {
  type: ['commune', 'epci'],
  level: ALERT_LEVELS,
  sections: SECTION_NAMES,
};

const DATE_FORMS =
  'date attendue sous la forme AAAA-MM-JJ ou AAAA-MM-JJTHH:MM:SS suivie de Z, ±HH:MM ou ±HHMM ' +
  '(2026-12-13T18:00:00+01:00), ou sous celle des courriels (Sun, 13 Dec 2026 18:00:00 +0100)';

const DATE_REFUSALS: Record<DateRefusal, string> = {
  form: DATE_FORMS,
  day: 'ce jour n’existe pas (mois de 1 à 12, pas de 30 février ni de 31 avril)',
  time: 'cette heure n’existe pas (de 00:00:00 à 23:59:59, ou 24:00 pour la fin du jour)',
  zone: 'ce décalage horaire n’existe pas (de -23:59 à +23:59)',
  weekday: 'le jour de la semaine n’est pas celui de cette date',
  range: 'date hors de la plage des dates lisibles',
};

/** Why a date is refused: its form, or the part of it that names nothing real. */
function datePhrase(value: unknown): string {
  const reading = typeof value === 'string' ? readDateText(value) : null;
  return reading && 'refused' in reading ? DATE_REFUSALS[reading.refused] : DATE_FORMS;
}

function rulePhrase(rule: Rule, field: string, value: unknown): string {
  switch (rule) {
    case 'object':
      return 'objet JSON attendu';
    case 'list':
      return 'liste attendue';
    case 'text':
      return 'texte attendu';
    case 'non-blank':
      return 'texte non vide attendu';
    case 'integer':
      return 'nombre entier attendu';
    case 'https':
      return 'adresse https:// attendue';
    case 'date':
      return datePhrase(value);
    case 'present':
      return 'champ obligatoire, null pour une alerte sans fin';
    case 'choice':
      return `valeur inconnue (admises : ${(CHOICES[field] ?? []).join(', ')})`;
    case 'slug':
      return 'minuscules, chiffres et tirets simples attendus';
    case 'colour':
      return 'couleur #rrggbb attendue';
    case 'key':
      return 'clé publique VAPID de 87 caractères base64url attendue';
    case 'unique':
      return 'déjà présent plus haut';
    case 'limit':
      return `l’application n’affiche que les ${MAX_ALERTS} plus récentes (par date de début)`;
    case 'link':
      return 'aucune intercommunalité de ce slug dans le registre';
    case 'commune-only':
      return 'seule une commune peut appartenir à une intercommunalité';
  }
}

type Kind = 'registry' | 'manifest' | 'alerts';

function consequence(kind: Kind, problem: Problem): string {
  const [top] = problem.path;
  if (problem.effect === 'refused') {
    if (kind === 'registry') return 'le registre entier sera refusé';
    if (kind === 'manifest') return 'l’application refusera la collectivité entière';
    return 'aucune alerte ne sera affichée';
  }
  if (problem.effect === 'dropped') {
    if (kind === 'registry') return 'l’entrée sera ignorée';
    if (kind === 'alerts') return 'l’alerte sera ignorée';
    if (top === 'icons') return 'cette icône sera ignorée';
    if (top === 'opening_hours') return 'cette ligne sera ignorée';
    return 'cette rubrique sera ignorée';
  }
  if (kind === 'registry') return 'le lien sera retiré';
  if (kind === 'alerts') return 'l’alerte sera affichée sans texte';
  if (top === 'push') return 'les alertes ne pourront pas être reçues par push';
  if (typeof top === 'string' && top.endsWith('_url')) return 'le lien ne sera pas proposé';
  return 'une valeur par défaut sera utilisée';
}

/** "alerte 3 : " or "entrée 2 (« slug ») : " for a path inside a list of the document. */
function subject(kind: Kind, document: unknown, problem: Problem): string {
  const { path } = problem;
  if (kind === 'registry' && typeof path[0] === 'number') {
    const slug = valueAt(document, [path[0], 'slug']);
    return `entrée ${path[0] + 1}${typeof slug === 'string' ? ` (${quote(slug)})` : ''} : `;
  }
  if (kind === 'alerts' && typeof path[1] === 'number') return `alerte ${path[1] + 1} : `;
  return '';
}

function describe(kind: Kind, documentName: string, document: unknown, problem: Problem): Finding {
  const { path } = problem;
  const keys = path.filter((key): key is string => typeof key === 'string');
  const field = keys.at(-1) ?? '';
  const label = LABELS[field] ?? (field ? `champ ${field}` : 'document');
  const value = valueAt(document, path);
  const shown = path.length === 0 || typeof value === 'object' ? '' : ` ${quote(value)}`;
  return {
    document: documentName,
    path: formatPath(path),
    // An icon the page skips leaves the rest of the manifest working.
    severity: kind === 'manifest' && keys[0] === 'icons' ? 'warning' : 'error',
    message:
      `${subject(kind, document, problem)}${label}${shown} : ` +
      `${rulePhrase(problem.rule, field, value)}, ${consequence(kind, problem)}.`,
  };
}

/** `name`: the document as findings name it, a registry host's or a file holding the same. */
export function checkRegistry(document: unknown, name: string = REGISTRY_DOCUMENT): Finding[] {
  const findings: Finding[] = [];
  const report = (problem: Problem) => findings.push(describe('registry', name, document, problem));
  try {
    validateRegistry(document, report);
    if (Array.isArray(document) && document.length === 0) {
      findings.push(warning(name, '$', 'le registre ne liste aucune collectivité.'));
    }
  } catch {
    // Already reported as a refused document.
  }
  return findings;
}

function warning(document: string, path: string, message: string): Finding {
  return { document, path, severity: 'warning', message };
}

function manifestWarnings(manifest: TenantManifest): Finding[] {
  const findings: Finding[] = [];
  const note = (path: string, message: string) =>
    findings.push(warning(MANIFEST_DOCUMENT, path, message));
  // The brand is drawn on the white cards (tile icons, the current tab); the app writes black
  // or white on it, which always reads, but a pale brand fades into the page.
  const brand = manifest.themeColor;
  const ratio = contrastRatio(brand, '#ffffff');
  if (ratio < INTERFACE_CONTRAST) {
    note(
      '$.theme_color',
      `couleur principale ${brand} trop claire : sur le fond blanc, les pavés et l’onglet ` +
        `courant de cette couleur ne ressortent qu’à ${ratio.toFixed(1).replace('.', ',')}:1 ` +
        '(3:1 attendu) ; foncez-la.',
    );
  }
  if (
    manifest.portalUrl &&
    new URL(manifest.portalUrl).origin !== new URL(manifest.siteUrl).origin
  ) {
    note(
      '$.portal_url',
      `portail des démarches sur une autre origine (${new URL(manifest.portalUrl).origin}) que le ` +
        'site : ses pages ne s’ouvriront pas dans le cadre du site de l’application.',
    );
  }
  if (manifest.sections.includes('demarches') && !manifest.portalUrl) {
    note(
      '$.sections',
      'rubrique demarches sans portal_url : l’onglet Démarches ne sera pas affiché.',
    );
  }
  return findings;
}

export interface ManifestCheck {
  findings: Finding[];
  /** The manifest as the page reads it; null when the page refuses it. */
  manifest: TenantManifest | null;
}

export function checkManifest(document: unknown): ManifestCheck {
  const findings: Finding[] = [];
  const report = (problem: Problem) =>
    findings.push(describe('manifest', MANIFEST_DOCUMENT, document, problem));
  try {
    const manifest = normaliseManifest(document, report);
    return { findings: [...findings, ...manifestWarnings(manifest)], manifest };
  } catch {
    return { findings, manifest: null };
  }
}

/** Warnings about the dates and title of each alert that the page keeps. */
function dateWarnings(document: unknown, now: number, kept: (index: number) => boolean): Finding[] {
  const findings: Finding[] = [];
  const items = valueAt(document, ['items']);
  if (!Array.isArray(items)) return findings;
  items.forEach((item: unknown, index) => {
    const [alert] = normaliseAlerts({ items: [item] });
    if (!alert || !kept(index)) return;
    const note = (field: string, message: string) =>
      findings.push(
        warning(
          ALERTS_DOCUMENT,
          formatPath(['items', index, field]),
          `alerte ${index + 1} : ${message}`,
        ),
      );
    // The normaliser kept the alert: both texts follow the date rule.
    const start = parseDateText(alert.start)!;
    const end = alert.end === null ? null : parseDateText(alert.end)!;
    if (alert.title.trim() === '') {
      note('title', 'titre vide, la notification n’aura que le niveau pour titre.');
    }
    if (end !== null && end < now) {
      note(
        'end',
        `terminée le ${formatDate(end)} ; l’application l’affiche tant que le document la ` +
          'contient, retirez-la.',
      );
    } else if (end !== null && end < start) {
      note('end', 'la fin précède le début.');
    }
    if (start > now) {
      note(
        'start',
        `commence le ${formatDate(start)}, mais l’application l’affiche dès maintenant.`,
      );
    }
  });
  return findings;
}

/** The one warning about the valid alerts the page leaves out, the oldest past the limit. */
function limitWarning(valid: number, indices: number[]): Finding {
  const numbers = [...indices].sort((a, b) => a - b).map((index) => index + 1);
  const shown = numbers.length > 10 ? `${numbers.slice(0, 10).join(', ')}…` : numbers.join(', ');
  const left =
    numbers.length === 1
      ? `la plus ancienne (alerte ${shown}) sera ignorée ; retirez-la`
      : `les ${numbers.length} plus anciennes (alertes ${shown}) seront ignorées ; retirez-les`;
  return warning(
    ALERTS_DOCUMENT,
    '$.items',
    `${valid} alertes valides : ${rulePhrase('limit', 'items', undefined)}, ${left}.`,
  );
}

/**
 * Checks a site's alerts document; `manifest` is the page's reading of the site's manifest, or
 * null when there is none to go by.
 */
export function checkAlerts(
  document: unknown,
  manifest: TenantManifest | null,
  now: number,
): Finding[] {
  const findings: Finding[] = [];
  const dropped = new Set<number>();
  const limited = new Set<number>();
  const report = (problem: Problem) => {
    const [, index] = problem.path;
    if (problem.effect !== 'dropped' || typeof index !== 'number') {
      findings.push(describe('alerts', ALERTS_DOCUMENT, document, problem));
    } else if (problem.rule === 'limit') {
      // Valid alerts past the limit are told of together, below.
      limited.add(index);
    } else {
      dropped.add(index);
      findings.push(describe('alerts', ALERTS_DOCUMENT, document, problem));
    }
  };
  const alerts = normaliseAlerts(document, report);
  if (limited.size > 0) findings.push(limitWarning(alerts.length + limited.size, [...limited]));
  if (manifest && !manifest.sections.includes('alerts') && alerts.length > 0) {
    findings.push(
      warning(
        ALERTS_DOCUMENT,
        '$',
        'le manifeste ne liste pas la rubrique alerts : l’application ne lira pas ces alertes.',
      ),
    );
  }
  const kept = (index: number) => !dropped.has(index) && !limited.has(index);
  return [...findings, ...dateWarnings(document, now, kept)];
}
