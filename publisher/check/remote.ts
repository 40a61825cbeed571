// Checks documents where the application reads them: over HTTPS, with the headers that decide
// whether it may read them at all and how soon a poll sees a change.
import { readFile } from 'node:fs/promises';
import type { IncomingHttpHeaders } from 'node:http';
import { request } from 'node:https';
import { join } from 'node:path';
import { rootCertificates } from 'node:tls';
import { siteBase, type TenantManifest } from '../../web/lib/tenant';
import { defaultDataDir } from '../serve/authority';
import {
  ALERTS_DOCUMENT,
  checkAlerts,
  checkManifest,
  checkRegistry,
  MANIFEST_DOCUMENT,
  REGISTRY_DOCUMENT,
} from './documents';
import type { Finding } from './findings';
import { parseDocument, type CheckResult } from './folder';

/** The origin the application's page reads from inside the desktop host. */
export const APP_ORIGIN = 'https://civora.localhost';
/** The desktop application polls alerts every five minutes. */
const POLL_SECONDS = 300;
const DAY_SECONDS = 86_400;
const TIMEOUT_MS = 10_000;

interface Answer {
  status: number;
  headers: IncomingHttpHeaders;
  body: string;
}

export interface RemoteOptions {
  /** Extra certificate authorities to trust, as PEM text. */
  ca?: string[];
  now?: number;
}

function get(url: URL, headers: Record<string, string>, ca: string[]): Promise<Answer> {
  return new Promise((resolve, reject) => {
    const outgoing = request(
      url,
      { headers, ca: ca.length ? [...rootCertificates, ...ca] : undefined, timeout: TIMEOUT_MS },
      (incoming) => {
        const chunks: Buffer[] = [];
        incoming.on('data', (chunk: Buffer) => chunks.push(chunk));
        incoming.on('end', () =>
          resolve({
            status: incoming.statusCode ?? 0,
            headers: incoming.headers,
            body: Buffer.concat(chunks).toString('utf8'),
          }),
        );
        incoming.on('error', reject);
      },
    );
    outgoing.on('timeout', () => outgoing.destroy(new Error('pas de réponse en 10 s')));
    outgoing.on('error', reject);
    outgoing.end();
  });
}

/** The local authority of the publisher, trusted for loopback addresses only. */
async function localAuthority(url: URL): Promise<string[]> {
  if (!['localhost', '127.0.0.1', '[::1]'].includes(url.hostname)) return [];
  try {
    return [await readFile(join(defaultDataDir(), 'authority', 'ca.pem'), 'utf8')];
  } catch {
    return [];
  }
}

function maxAge(cacheControl: string, name: string): number | null {
  const match = new RegExp(`(?:^|,)\\s*${name}\\s*=\\s*"?(\\d+)`, 'i').exec(cacheControl);
  return match ? Number(match[1]) : null;
}

type Kind = 'registry' | 'manifest' | 'alerts';

/** Judges the caching headers; the alerts document must let a poll see a new alert. */
function cacheFindings(kind: Kind, headers: IncomingHttpHeaders, note: Note): string | null {
  const cacheControl = String(headers['cache-control'] ?? '');
  const ages = [maxAge(cacheControl, 'max-age'), maxAge(cacheControl, 's-maxage')];
  const longest = Math.max(-1, ...ages.map((age) => age ?? -1));
  const expires = headers.expires ? (Date.parse(headers.expires) - Date.now()) / 1000 : null;
  const lifetime = longest >= 0 ? longest : expires;
  if (/no-cache|no-store/i.test(cacheControl)) return `Cache-Control ${cacheControl}`;
  if (kind === 'alerts' && lifetime !== null && lifetime > POLL_SECONDS) {
    note(
      'error',
      `mis en cache ${Math.round(lifetime)} s (Cache-Control ou Expires) : une nouvelle alerte ` +
        'peut attendre ce délai avant d’être vue ; envoyez Cache-Control: no-cache.',
    );
    return null;
  }
  if (kind === 'manifest' && lifetime !== null && lifetime > DAY_SECONDS) {
    note(
      'warning',
      `mis en cache ${Math.round(lifetime)} s : un changement du manifeste tardera à être vu.`,
    );
    return null;
  }
  if (kind === 'alerts' && lifetime === null) {
    note(
      'warning',
      'ni Cache-Control ni Expires : un navigateur peut garder le document en cache à sa ' +
        'guise ; envoyez Cache-Control: no-cache.',
    );
    return null;
  }
  return cacheControl ? `Cache-Control ${cacheControl}` : 'cache';
}

type Note = (severity: Finding['severity'], message: string) => void;

interface Fetched {
  passed: string[];
  /** The parsed document, or undefined when there is none to check. */
  value?: unknown;
  status: number;
}

/** Reads one document as the application would and judges the HTTP side of the answer. */
async function fetchDocument(
  kind: Kind,
  url: URL,
  ca: string[],
  findings: Finding[],
): Promise<Fetched> {
  const document = url.href;
  const note: Note = (severity, message) =>
    findings.push({ document, path: '(HTTP)', severity, message });
  const passed: string[] = [];
  if (url.protocol !== 'https:') {
    note('error', 'adresse en http:// : l’application ne lit que des adresses https://.');
    return { passed, status: 0 };
  }
  let answer: Answer;
  try {
    answer = await get(url, { Origin: APP_ORIGIN, Accept: 'application/json' }, ca);
  } catch (error) {
    note('error', `injoignable : ${(error as Error).message}.`);
    return { passed, status: 0 };
  }
  passed.push('HTTPS');
  if (answer.status !== 200) {
    note('error', `statut ${answer.status} au lieu de 200.`);
    return { passed, status: answer.status };
  }
  passed.push('statut 200');
  const type = String(answer.headers['content-type'] ?? '');
  if (/^application\/([\w.-]+\+)?json\b/i.test(type)) passed.push(`type ${type}`);
  else note('warning', `type « ${type || 'absent'} » au lieu de application/json.`);
  const allowed = answer.headers['access-control-allow-origin'];
  if (allowed === '*' || allowed === APP_ORIGIN) {
    passed.push(`Access-Control-Allow-Origin ${allowed}`);
  } else {
    note(
      'error',
      allowed
        ? `Access-Control-Allow-Origin « ${allowed} » : l’application ne pourra pas le lire ; envoyez *.`
        : 'pas d’Access-Control-Allow-Origin : l’application ne pourra pas le lire ; envoyez *.',
    );
  }
  const cache = cacheFindings(kind, answer.headers, note);
  if (cache) passed.push(cache);
  const { etag } = answer.headers;
  const modified = answer.headers['last-modified'];
  if (!etag && !modified) {
    note('warning', 'ni ETag ni Last-Modified : chaque lecture retélécharge le document entier.');
  } else {
    const condition: Record<string, string> = etag
      ? { 'If-None-Match': etag }
      : { 'If-Modified-Since': modified! };
    const again = await get(url, { Origin: APP_ORIGIN, ...condition }, ca).catch(() => null);
    if (again?.status === 304) passed.push(`${etag ? 'ETag' : 'Last-Modified'} (304)`);
    else
      note(
        'warning',
        'la requête conditionnelle ne reçoit pas 304 : chaque lecture retélécharge le document.',
      );
  }
  const parsed = parseDocument(document, answer.body);
  if ('error' in parsed) {
    findings.push(parsed.error);
    return { passed, status: answer.status };
  }
  return { passed, status: answer.status, value: parsed.value };
}

/** Names the document that each finding of the checkers is about by its address. */
function at(url: URL, findings: Finding[]): Finding[] {
  return findings.map((finding) => ({ ...finding, document: url.href }));
}

/** A result being gathered, and the status of the first document read. */
class Reading {
  readonly result: CheckResult;
  firstStatus: number | null = null;

  constructor(
    target: string,
    private readonly ca: string[],
  ) {
    this.result = { target, documents: [], findings: [] };
  }

  async read(kind: Kind, url: URL): Promise<unknown> {
    const fetched = await fetchDocument(kind, url, this.ca, this.result.findings);
    this.firstStatus ??= fetched.status;
    this.result.documents.push({ document: url.href, passed: fetched.passed });
    return fetched.value;
  }
}

async function checkRegistryAt(reading: Reading, url: URL): Promise<CheckResult> {
  const registry = await reading.read('registry', url);
  if (registry !== undefined) reading.result.findings.push(...at(url, checkRegistry(registry)));
  return reading.result;
}

async function checkSiteAt(reading: Reading, base: URL, now: number): Promise<CheckResult> {
  const manifestUrl = new URL(MANIFEST_DOCUMENT, base);
  const document = await reading.read('manifest', manifestUrl);
  let manifest: TenantManifest | null = null;
  if (document !== undefined) {
    const checked = checkManifest(document);
    manifest = checked.manifest;
    reading.result.findings.push(...at(manifestUrl, checked.findings));
  }
  if (reading.firstStatus === 404) return reading.result;
  const alertsUrl = new URL(ALERTS_DOCUMENT, base);
  const alerts = await reading.read('alerts', alertsUrl);
  if (alerts !== undefined) {
    reading.result.findings.push(...at(alertsUrl, checkAlerts(alerts, manifest, now)));
  }
  return reading.result;
}

/**
 * Checks the address of a document (…/app/registry.json, manifest.json or alerts.json), of a
 * site, or of a registry host: an address whose app/manifest.json is missing is tried as one.
 */
export async function checkUrl(address: string, options: RemoteOptions = {}): Promise<CheckResult> {
  let url: URL;
  try {
    url = new URL(address);
  } catch {
    const findings: Finding[] = [
      { document: address, path: '$', severity: 'error', message: 'adresse illisible.' },
    ];
    return { target: address, documents: [], findings };
  }
  const now = options.now ?? Date.now();
  const ca = [...(options.ca ?? []), ...(await localAuthority(url))];
  const named = /\/app\/(registry|manifest|alerts)\.json$/.exec(url.pathname)?.[1];
  if (named === 'registry') return checkRegistryAt(new Reading(address, ca), url);
  const base = named ? new URL('..', new URL('.', url)) : siteBase(url.href);
  const site = await checkSiteAt(new Reading(address, ca), base, now);
  if (named || site.documents.length > 1) return site;
  const registry = new Reading(address, ca);
  await checkRegistryAt(registry, new URL(REGISTRY_DOCUMENT, base));
  return registry.firstStatus === 200 ? registry.result : site;
}
