// Publishes and withdraws an authority's alerts in its app/alerts.json. Every change is checked
// with the page's own rules first, keeps the other alerts byte for byte, and replaces the file
// in one rename under a lock, so that a poll never reads half a document and two publishers
// never lose each other's alert.
import { randomBytes } from 'node:crypto';
import { open, readFile, rename, rm, stat } from 'node:fs/promises';
import { dirname, join } from 'node:path';
import { normaliseAlerts, type Alert, type AlertLevel, ALERT_LEVELS } from '../../web/lib/tenant';
import { ALERTS_DOCUMENT, checkAlerts } from '../check/documents';
import { insertFirst, itemsLayout, removeElement, type ItemsLayout } from './jsonText';
import { withLock } from './lock';

/** A refused change, with the French sentence to show; nothing was written. */
export class AlertInputError extends Error {}

export interface NewAlert {
  level: string;
  title: string;
  text?: string;
  /** Any date text that the page's date parser reads; none for an alert without end. */
  end?: string | null;
}

const EMPTY_DOCUMENT = '{\n  "items": []\n}\n';

function documentPath(site: string): string {
  return join(site, ALERTS_DOCUMENT);
}

async function readDocument(site: string): Promise<string> {
  try {
    return await readFile(documentPath(site), 'utf8');
  } catch (error) {
    if ((error as NodeJS.ErrnoException).code === 'ENOENT') return EMPTY_DOCUMENT;
    throw error;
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

async function writeAtomically(path: string, text: string): Promise<void> {
  // A dot name: the publisher's server never serves it.
  const temporary = join(
    dirname(path),
    `.alerts.json.${process.pid}.${randomBytes(6).toString('hex')}.tmp`,
  );
  try {
    const handle = await open(temporary, 'w');
    try {
      await handle.writeFile(text);
      await handle.sync();
    } finally {
      await handle.close();
    }
    await rename(temporary, path);
  } catch (error) {
    await rm(temporary, { force: true });
    throw error;
  }
}

/** Reads, changes and writes the document of a site under its lock. */
async function change<T>(
  site: string,
  edit: (text: string) => { text: string; result: T },
): Promise<T> {
  const path = documentPath(site);
  // A mistyped folder must not become a new site.
  const folder = await stat(dirname(path)).catch(() => null);
  if (!folder?.isDirectory()) {
    throw new AlertInputError(
      `Pas de dossier app/ dans ${site} : est-ce bien le dossier du site ?`,
    );
  }
  return withLock(join(dirname(path), '.alerts.json.lock'), async () => {
    const { text, result } = edit(await readDocument(site));
    await writeAtomically(path, text);
    return result;
  });
}

function parseDate(value: string, what: string): number {
  const time = Date.parse(value);
  if (Number.isNaN(time)) {
    throw new AlertInputError(
      `${what} « ${value} » illisible : écrivez par exemple 2026-12-24T18:00.`,
    );
  }
  return time;
}

function buildAlert(id: number, input: NewAlert, now: number): Alert {
  if (!ALERT_LEVELS.includes(input.level as AlertLevel)) {
    throw new AlertInputError(
      `Niveau « ${input.level} » inconnu : choisissez urgent, important ou information.`,
    );
  }
  if (typeof input.title !== 'string' || input.title.trim() === '') {
    throw new AlertInputError('Le titre est vide.');
  }
  const end = input.end ? parseDate(input.end, 'Fin') : null;
  if (end !== null && end <= now) {
    throw new AlertInputError('La fin doit venir après le début de l’alerte, qui est maintenant.');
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
  if (error) throw new AlertInputError(error.message);
}

/** Publishes an alert as the first of the site's list, with the next free id; returns it. */
export function publishAlert(
  site: string,
  input: NewAlert,
  now: number = Date.now(),
): Promise<Alert> {
  return change(site, (text) => {
    const { items, layout } = parseItems(text);
    const ids = items
      .map((item) => (item as { id?: unknown })?.id)
      .filter(Number.isInteger) as number[];
    const alert = buildAlert(Math.max(0, ...ids) + 1, input, now);
    assertAccepted(alert, now);
    return { text: insertFirst(text, layout, alert), result: alert };
  });
}

/** Removes every item with that id from the site's list; returns the alert as the page read it. */
export function withdrawAlert(site: string, id: number): Promise<Alert | null> {
  return change(site, (text) => {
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
    return { text: changed, result: alert ?? null };
  });
}

/** The site's alerts as the application shows them. */
export async function listAlerts(site: string): Promise<Alert[]> {
  return normaliseAlerts({ items: parseItems(await readDocument(site)).items });
}
