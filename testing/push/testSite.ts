// An authority's site folder for the sender's tests and measurements, with its alerts document.
import { mkdir, writeFile } from 'node:fs/promises';
import { join } from 'node:path';
import type { SenderSite } from '../../publisher/push/sender';

/** An item of an alerts document, as an authority writes it. */
export interface AlertItem {
  id: number;
  title: string;
  text: string;
  level: string;
  start: string;
  end: string | null;
}

export function alertItem(id: number, fields: Partial<AlertItem> = {}): AlertItem {
  return {
    id,
    title: `Alerte ${id}`,
    text: '',
    level: 'information',
    start: '2026-06-01T08:00:00Z',
    end: null,
    ...fields,
  };
}

export interface TestSite {
  /** The site as the sender is given it: https://<key>.example/, no icon. */
  site: SenderSite;
  /** Replaces the alerts document with these items. */
  writeItems: (items: AlertItem[]) => Promise<void>;
}

/** A site folder named `key` under `parent`, whose alerts document lists nothing yet. */
export async function makeTestSite(parent: string, key: string): Promise<TestSite> {
  const folder = join(parent, key);
  await mkdir(join(folder, 'app'), { recursive: true });
  const writeItems = (items: AlertItem[]) =>
    writeFile(join(folder, 'app', 'alerts.json'), `${JSON.stringify({ items }, null, 2)}\n`);
  await writeItems([]);
  return {
    site: { key, folder, siteUrl: `https://${key}.example/`, name: key, icon: null },
    writeItems,
  };
}
