// Reads the alerts an authority's site lists, as the application will read them, and notices
// when the document changes, whoever changed it: the command line, the back office or someone
// with an editor.
import { watch, type FSWatcher } from 'node:fs';
import { readFile } from 'node:fs/promises';
import { basename, dirname, join } from 'node:path';
import { readAlertsDocument, type Alert } from '@civora/documents';
import { ALERTS_DOCUMENT } from '../check/documents';
import { decodeDocument } from '../check/documentText';

/**
 * The alerts the site's document lists, or null when it says nothing of them now: missing,
 * half-written by an editor that writes in place, or not a list of alerts (a redeploy, a tool's
 * mistake), so that a passing state never withdraws alerts whose pushes are still going out.
 * A site without a document that was never looked at has no alerts yet: its first look is taken,
 * and whatever it publishes next is new.
 */
export async function readSiteAlerts(
  folder: string,
  looked: () => Promise<boolean>,
): Promise<Alert[] | null> {
  let bytes: Buffer;
  try {
    bytes = await readFile(join(folder, ALERTS_DOCUMENT));
  } catch (error) {
    if ((error as NodeJS.ErrnoException).code !== 'ENOENT') return null;
    return (await looked()) ? null : [];
  }
  try {
    return readAlertsDocument(JSON.parse(decodeDocument(bytes).text));
  } catch {
    return null;
  }
}

export interface SiteWatch {
  close(): void;
}

/**
 * Calls `changed` when the alerts document of a folder may have changed: at once on the
 * system's notice, and every `intervalMs` anyway, since such notices are not given on every file
 * system (network shares) and are lost while the folder is replaced.
 */
export function watchSiteAlerts(
  folder: string,
  changed: () => void,
  intervalMs: number,
): SiteWatch {
  const path = join(folder, ALERTS_DOCUMENT);
  let watcher: FSWatcher | null = null;
  const startWatching = () => {
    if (watcher) return;
    try {
      // The folder, not the file: writers replace the file by renaming another onto it.
      watcher = watch(dirname(path), { persistent: false }, (_event, name) => {
        if (name === null || name === basename(path)) changed();
      });
      watcher.on('error', () => {
        watcher?.close();
        watcher = null;
      });
    } catch {
      watcher = null;
    }
  };
  startWatching();
  const timer = setInterval(() => {
    startWatching();
    changed();
  }, intervalMs);
  timer.unref();
  return {
    close() {
      clearInterval(timer);
      watcher?.close();
      watcher = null;
    },
  };
}
