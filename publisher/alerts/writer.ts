// Publishes and withdraws a tenant's alerts in its app/alerts.json. Every change is checked
// with the page's own rules first, keeps the other alerts byte for byte, and replaces the file
// in one rename under a lock, so that a poll never reads half a document and two publishers
// never lose each other's alert. The replacement keeps the document's mode and owner; a
// document the writer could only spoil (bytes that are not UTF-8, a link, a read-only file) is
// refused rather than replaced.
import { constants, type Stats } from 'node:fs';
import { access, open, readlink, stat } from 'node:fs/promises';
import { dirname, join } from 'node:path';
import {
  ALERT_LEVELS,
  MAX_ALERTS,
  normaliseAlerts,
  parseDateText,
  type Alert,
  type AlertLevel,
} from '@civora/documents';
import { ALERTS_DOCUMENT, checkAlerts } from '../check/documents';
import { decodeDocument } from '../check/documentText';
import { writeAtomically } from '../atomicFile';
import { readHighestId, writeHighestId } from './highestId';
import { AlertInputError, type AlertField } from './inputError';
import { insertFirst, itemsLayout, removeElement, type ItemsLayout } from './jsonText';
import { withLock } from './lock';

export { AlertInputError };

const ALERT_FIELDS: readonly AlertField[] = ['level', 'title', 'text', 'end'];

export interface NewAlert {
  level: string;
  title: string;
  text?: string;
  /**
   * A date and a time, AAAA-MM-JJTHH:MM with optional seconds, in this computer's time zone
   * unless Z or ±HH:MM follows; none for an alert without end.
   */
  end?: string | null;
}

const EMPTY_DOCUMENT = '{\n  "items": []\n}\n';

function documentPath(site: string): string {
  return join(site, ALERTS_DOCUMENT);
}

interface DocumentFile {
  /** The text as the page reads it, without a byte order mark. */
  text: string;
  bom: boolean;
  /** The file's mode and owner; null when the site has no document yet. */
  stats: Stats | null;
}

async function refuseLink(path: string): Promise<never> {
  const target = await readlink(path).catch(() => '?');
  throw new AlertInputError(
    `${ALERTS_DOCUMENT} est un lien symbolique (vers ${target}) : il n’est pas remplacé. ` +
      'Publiez dans le dossier du site qui contient le document lui-même.',
  );
}

/** Whether the file may be changed: its mode grants writing, and grants it to this user. */
async function isWritable(path: string, stats: Stats): Promise<boolean> {
  // Permissions do not hold back the superuser: the mode alone says that the file is frozen.
  if ((stats.mode & 0o222) === 0) return false;
  return access(path, constants.W_OK).then(
    () => true,
    () => false,
  );
}

async function readDocument(site: string, forWriting = false): Promise<DocumentFile> {
  const path = documentPath(site);
  let handle;
  try {
    // Without waiting on a named pipe; and for a rewrite, not through a link, which the rename
    // would replace by a file.
    const noLink = forWriting ? constants.O_NOFOLLOW : 0;
    handle = await open(path, constants.O_RDONLY | constants.O_NONBLOCK | noLink);
  } catch (error) {
    const { code } = error as NodeJS.ErrnoException;
    if (code === 'ENOENT') return { text: EMPTY_DOCUMENT, bom: false, stats: null };
    if (code === 'ELOOP') return refuseLink(path);
    throw error;
  }
  try {
    const stats = await handle.stat();
    if (!stats.isFile()) {
      throw new AlertInputError(`${ALERTS_DOCUMENT} n’est pas un fichier ordinaire.`);
    }
    if (forWriting && !(await isWritable(path, stats))) {
      throw new AlertInputError(
        `${ALERTS_DOCUMENT} est en lecture seule : il n’est pas remplacé. Rendez-le modifiable ` +
          'si la publication doit le changer.',
      );
    }
    const { text, bom, badLine } = decodeDocument(await handle.readFile());
    if (forWriting && badLine !== null) {
      throw new AlertInputError(
        `${ALERTS_DOCUMENT} n’est pas en UTF-8 (ligne ${badLine}) : il n’est pas réécrit, ` +
          'ces caractères seraient perdus. Enregistrez-le en UTF-8 d’abord.',
      );
    }
    return { text, bom, stats };
  } finally {
    await handle.close();
  }
}

function parseItems(text: string): { items: unknown[]; layout: ItemsLayout } {
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    throw new AlertInputError(
      `${ALERTS_DOCUMENT} n’est pas du JSON lisible : corrigez-le d’abord.`,
    );
  }
  const layout = itemsLayout(text);
  const items = (parsed as { items?: unknown } | null)?.items;
  if (!layout || !Array.isArray(items)) {
    throw new AlertInputError(`${ALERTS_DOCUMENT} n’a pas de liste items : corrigez-le d’abord.`);
  }
  return { items, layout };
}

interface Edit<T> {
  text: string;
  result: T;
  /** The highest id issued once this change is written. */
  highestId: number;
}

/**
 * Refuses a folder without app/: a mistyped folder must not become a new site, nor be listed as
 * a site without alerts.
 */
async function assertSiteFolder(site: string): Promise<void> {
  const folder = await stat(dirname(documentPath(site))).catch(() => null);
  if (!folder?.isDirectory()) {
    throw new AlertInputError(
      `Pas de dossier app/ dans ${site} : est-ce bien le dossier du site ?`,
    );
  }
}

/**
 * Reads, changes and writes the document of a site under its lock. The edit is given the
 * highest id ever issued for the site, which is recorded before the document is written: an
 * id is skipped at worst, never given twice.
 */
async function change<T>(
  site: string,
  edit: (text: string, highestId: number) => Edit<T>,
): Promise<T> {
  const path = documentPath(site);
  await assertSiteFolder(site);
  return withLock(join(dirname(path), '.alerts.json.lock'), async () => {
    const document = await readDocument(site, true);
    const recorded = await readHighestId(path);
    const { text, result, highestId } = edit(document.text, recorded);
    if (highestId > recorded) await writeHighestId(path, highestId);
    await writeAtomically(path, (document.bom ? '\uFEFF' : '') + text, {
      like: document.stats,
    });
    return result;
  });
}

/**
 * An end as a publisher types it: a full date and a time, in this computer's time zone unless
 * a zone follows. A date alone, or a day first, would leave the hour or the month to guesswork.
 */
function parseEnd(value: string): number {
  const time = /^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}/.test(value) ? parseDateText(value) : null;
  if (time === null) {
    throw new AlertInputError(
      `Fin « ${value} » illisible : écrivez la date et l’heure sous la forme AAAA-MM-JJTHH:MM, ` +
        'par exemple 2026-12-24T18:00.',
      'end',
    );
  }
  return time;
}

function buildAlert(id: number, input: NewAlert, now: number): Alert {
  if (!ALERT_LEVELS.includes(input.level as AlertLevel)) {
    throw new AlertInputError(
      `Niveau « ${input.level} » inconnu : choisissez urgent, important ou information.`,
      'level',
    );
  }
  if (typeof input.title !== 'string' || input.title.trim() === '') {
    throw new AlertInputError('Le titre est vide.', 'title');
  }
  const end = input.end ? parseEnd(input.end) : null;
  if (end !== null && end <= now) {
    throw new AlertInputError(
      'La fin doit venir après le début de l’alerte, qui est maintenant.',
      'end',
    );
  }
  return {
    id,
    title: input.title.trim(),
    text: (input.text ?? '').trim(),
    level: input.level as AlertLevel,
    start: new Date(now).toISOString(),
    end: end === null ? null : new Date(end).toISOString(),
  };
}

/** The page's own verdict on an alert about to be written; the first error refuses it. */
function assertAccepted(alert: Alert, now: number): void {
  const error = checkAlerts({ items: [alert] }, null, now).find(
    (finding) => finding.severity === 'error',
  );
  if (error) {
    const field = ALERT_FIELDS.find((name) => error.path.endsWith(`.${name}`)) ?? null;
    throw new AlertInputError(error.message, field);
  }
}

/** The highest of the ids in the list and of those issued before. */
function highestOf(items: unknown[], issued: number): number {
  const ids = items
    .map((item) => (item as { id?: unknown })?.id)
    .filter((id): id is number => Number.isInteger(id));
  return Math.max(issued, ...ids);
}

/** An id above every id the site's alerts have had, the withdrawn ones too. */
function nextId(items: unknown[], issued: number): number {
  const highest = highestOf(items, issued);
  // Past this, two ids can read as the same number, here and in the application.
  if (!(highest < Number.MAX_SAFE_INTEGER)) {
    throw new AlertInputError(
      `Plus d’identifiant libre : le plus grand déjà donné, ${highest}, atteint la limite de ` +
        `${Number.MAX_SAFE_INTEGER} au-delà de laquelle l’application confondrait des alertes.`,
    );
  }
  return highest + 1;
}

/** Refuses an alert that would push one the application shows out of what it reads. */
function assertRoom(items: unknown[]): void {
  const shown = normaliseAlerts({ items }).length;
  if (shown >= MAX_ALERTS) {
    throw new AlertInputError(
      `${ALERTS_DOCUMENT} compte déjà ${shown} alertes, le plus que l’application lise : ` +
        'retirez-en une avant d’en publier une autre.',
    );
  }
}

/** Publishes an alert as the first of the site's list, with an id never given before. */
export function publishAlert(
  site: string,
  input: NewAlert,
  now: number = Date.now(),
): Promise<Alert> {
  return change(site, (text, issued) => {
    const { items, layout } = parseItems(text);
    assertRoom(items);
    const alert = buildAlert(nextId(items, issued), input, now);
    assertAccepted(alert, now);
    return { text: insertFirst(text, layout, alert), result: alert, highestId: alert.id };
  });
}

/** Removes every item with that id from the site's list; returns the alert as the page read it. */
export function withdrawAlert(site: string, id: number): Promise<Alert | null> {
  return change(site, (text, issued) => {
    const { items } = parseItems(text);
    const positions = items.flatMap((item, position) =>
      (item as { id?: unknown })?.id === id ? [position] : [],
    );
    if (positions.length === 0) throw new AlertInputError(`Aucune alerte n’a l’identifiant ${id}.`);
    let changed = text;
    // From the end, so that the elements still to remove keep their place.
    for (const position of [...positions].reverse()) {
      changed = removeElement(changed, itemsLayout(changed)!, position);
    }
    const [alert] = normaliseAlerts({ items: [items[positions.at(-1)!]] });
    // Ids written by hand, or by an earlier kit, are remembered once they leave the document.
    const highestId = Math.min(highestOf(items, issued), Number.MAX_SAFE_INTEGER);
    return { text: changed, result: alert ?? null, highestId };
  });
}

/** The site's alerts as the application shows them. */
export async function listAlerts(site: string): Promise<Alert[]> {
  await assertSiteFolder(site);
  return normaliseAlerts({ items: parseItems((await readDocument(site)).text).items });
}
