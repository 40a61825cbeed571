// Checks the documents of a folder laid out as a site is published: a registry host's
// app/registry.json, or a tenant's app/manifest.json and app/alerts.json.
import { readFile, stat } from 'node:fs/promises';
import { basename, join } from 'node:path';
import {
  ALERTS_DOCUMENT,
  checkAlerts,
  checkManifest,
  checkRegistry,
  MANIFEST_DOCUMENT,
  REGISTRY_DOCUMENT,
} from './documents';
import { decodeDocument, notUtf8Message } from './documentText';
import type { Finding } from './findings';
import { senderKeyFindings } from './senderKey';

export interface CheckResult {
  /** The folder or address checked. */
  target: string;
  /** Each document read, with the HTTP checks it passed (none for a folder). */
  documents: { document: string; passed: string[] }[];
  findings: Finding[];
}

export type Parsed = { value: unknown } | { error: Finding };

export function parseDocument(document: string, text: string): Parsed {
  try {
    return { value: JSON.parse(text) as unknown };
  } catch (error) {
    return {
      error: {
        document,
        path: '$',
        severity: 'error',
        message: `JSON illisible (${(error as Error).message}) : l’application ignorera ce document.`,
      },
    };
  }
}

/**
 * The document at `path` as the application decodes and parses it, with a finding when it holds
 * bytes that are not UTF-8; null when there is none.
 */
async function readJson(
  path: string,
  document: string,
): Promise<{ parsed: Parsed; encoding: Finding | null } | null> {
  let bytes: Buffer;
  try {
    bytes = await readFile(path);
  } catch (error) {
    if ((error as NodeJS.ErrnoException).code === 'ENOENT') return null;
    throw error;
  }
  const { text, badLine } = decodeDocument(bytes);
  const encoding: Finding | null =
    badLine === null
      ? null
      : { document, path: '$', severity: 'error', message: notUtf8Message(badLine) };
  return { parsed: parseDocument(document, text), encoding };
}

async function isFile(path: string): Promise<boolean> {
  try {
    return (await stat(path)).isFile();
  } catch {
    return false;
  }
}

/** `senderKey`: the alert sender's public key, which a manifest's push block is to name. */
export async function checkFolder(
  folder: string,
  now: number = Date.now(),
  senderKey: string | null = null,
): Promise<CheckResult> {
  const result: CheckResult = { target: folder, documents: [], findings: [] };
  const read = async (document: string, path = join(folder, document)) => {
    const read = await readJson(path, document);
    if (!read) return null;
    result.documents.push({ document, passed: [] });
    if (read.encoding) result.findings.push(read.encoding);
    if ('error' in read.parsed) result.findings.push(read.parsed.error);
    return read.parsed;
  };
  if (await isFile(folder)) {
    // A registry kept in a file of its own, as the alert sender's --registry takes it.
    const name = basename(folder);
    const registry = await read(name, folder);
    if (registry && 'value' in registry) {
      result.findings.push(...checkRegistry(registry.value, name));
    }
    return result;
  }
  const registry = await read(REGISTRY_DOCUMENT);
  if (registry && 'value' in registry) result.findings.push(...checkRegistry(registry.value));
  const manifest = await read(MANIFEST_DOCUMENT);
  if (manifest) {
    const checked = 'value' in manifest ? checkManifest(manifest.value) : null;
    result.findings.push(...(checked?.findings ?? []));
    result.findings.push(
      ...senderKeyFindings(checked?.manifest ?? null, senderKey, MANIFEST_DOCUMENT),
    );
    const alerts = await read(ALERTS_DOCUMENT);
    if (alerts && 'value' in alerts) {
      result.findings.push(...checkAlerts(alerts.value, checked?.manifest ?? null, now));
    } else if (!alerts && checked?.manifest?.sections.includes('alerts')) {
      result.findings.push({
        document: ALERTS_DOCUMENT,
        path: '$',
        severity: 'warning',
        message:
          'document absent alors que le manifeste liste la rubrique alerts : aucune alerte ne ' +
          'sera affichée.',
      });
    }
  }
  if (!registry && !manifest) {
    result.findings.push({
      document: folder,
      path: '$',
      severity: 'error',
      message: `ni ${MANIFEST_DOCUMENT} ni ${REGISTRY_DOCUMENT} dans ce dossier.`,
    });
  }
  return result;
}
