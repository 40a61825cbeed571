// The highest alert id ever issued for a site, kept beside its document. The application keys
// what it has notified and what the user hid by id, so a withdrawn alert's id must never come
// back on another alert: the document alone forgets the ids it no longer lists.
import { readFile } from 'node:fs/promises';
import { dirname, join } from 'node:path';
import { ALERTS_DOCUMENT } from '../check/documents';
import { writeAtomically } from '../atomicFile';
import { AlertInputError } from './inputError';

/** A dot name, which the publisher's server never serves. */
export const HIGHEST_ID_FILE = '.alerts.json.highest-id';

function recordPath(documentPath: string): string {
  return join(dirname(documentPath), HIGHEST_ID_FILE);
}

/** The highest id issued for the document at that path; 0 before the first. */
export async function readHighestId(documentPath: string): Promise<number> {
  let text: string;
  try {
    text = await readFile(recordPath(documentPath), 'utf8');
  } catch (error) {
    if ((error as NodeJS.ErrnoException).code === 'ENOENT') return 0;
    throw error;
  }
  const id = /^\d+\n?$/.test(text) ? Number(text) : NaN;
  if (!Number.isSafeInteger(id)) {
    throw new AlertInputError(
      `app/${HIGHEST_ID_FILE} illisible : il doit tenir le plus grand identifiant déjà donné ` +
        `aux alertes de ${ALERTS_DOCUMENT} ; corrigez-le.`,
    );
  }
  return id;
}

export function writeHighestId(documentPath: string, id: number): Promise<void> {
  return writeAtomically(recordPath(documentPath), `${id}\n`);
}
