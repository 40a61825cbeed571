// Checks documents where the application reads them: over HTTPS, with the headers that decide
// whether it may read them at all and how soon a poll sees a change.
import { readFile } from 'node:fs/promises';
import type { IncomingHttpHeaders } from 'node:http';
import { join } from 'node:path';
import { rootCertificates } from 'node:tls';
import { siteBase, type TenantManifest } from '@civora/documents';
import { boundedGet, GetFailure, type GetAnswer } from '../boundedGet';
import { defaultDataDir } from '../serve/authority';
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
import { parseDocument, type CheckResult } from './folder';

/**
 * The origins of the application's page inside the desktop host, which reads each document
 * across origins: a site must let every one of them read.
 */
export const APP_ORIGINS = [
  { origin: 'https://civora.localhost', where: 'application de bureau sous Windows' },
  { origin: 'civora://localhost', where: 'application de bureau sous Linux' },
] as const;
/** The desktop application polls alerts every five minutes. */
const POLL_SECONDS = 300;
const DAY_SECONDS = 86_400;
const MEBIBYTE = 1_048_576;

type Kind = 'registry' | 'manifest' | 'alerts';

export interface RemoteLimits {
  /** The largest body read for each kind of document, in bytes. */
  bytes: Record<Kind, number>;
  /** The longest the server may stay silent. */
  idleMs: number;
  /** The longest a whole answer may take, however steadily it comes. */
  totalMs: number;
}

/**
 * The page reads each document whole and sets no size of its own. These bounds are far above
 * any real document (the registry of every commune and intercommunalité of France is about
 * 7 MB, a manifest or a list of alerts a few kilobytes) and keep a broken or hostile server from
 * filling the checker's memory or holding it forever.
 */
export const REMOTE_LIMITS: RemoteLimits = {
  bytes: { registry: 32 * MEBIBYTE, manifest: MEBIBYTE, alerts: MEBIBYTE },
  idleMs: 10_000,
  totalMs: 30_000,
};

type Answer = GetAnswer;

export interface RemoteOptions {
  /** Extra certificate authorities to trust, as PEM text. */
  ca?: string[];
  now?: number;
  limits?: Partial<RemoteLimits>;
  /** The alert sender's public key, which a manifest's push block is to name. */
  senderKey?: string | null;
}

/** A read given up, with the French sentence that says why. */
class ReadFailure extends Error {}

function seconds(ms: number): string {
  return `${(ms / 1000).toLocaleString('fr-FR')} s`;
}

function size(bytes: number): string {
  const [unit, value] =
    bytes >= MEBIBYTE
      ? ['Mio', bytes / MEBIBYTE]
      : bytes >= 1024
        ? ['Kio', bytes / 1024]
        : ['octets', bytes];
  return `${value.toLocaleString('fr-FR', { maximumFractionDigits: 1 })} ${unit}`;
}

function failureMessage(error: unknown): string {
  return error instanceof ReadFailure
    ? error.message
    : `injoignable : ${(error as Error).message}.`;
}

interface Read {
  url: URL;
  ca: string[];
  /** The largest body accepted, in bytes. */
  limit: number;
  limits: RemoteLimits;
}

/** One GET, given up when the body passes its limit or the answer takes too long. */
async function get(
  { url, ca, limit, limits }: Read,
  headers: Record<string, string>,
): Promise<Answer> {
  try {
    return await boundedGet(url, {
      headers,
      ca: ca.length ? [...rootCertificates, ...ca] : undefined,
      bounds: { maxBytes: limit, idleMs: limits.idleMs, totalMs: limits.totalMs },
    });
  } catch (error) {
    if (!(error instanceof GetFailure)) throw error;
    throw new ReadFailure(
      error.reason === 'too-large'
        ? `document de plus de ${size(limit)}, bien plus qu’il ne devrait peser : vérification ` +
            'abandonnée.'
        : error.reason === 'silent'
          ? `injoignable : pas de réponse en ${seconds(limits.idleMs)}.`
          : `réponse toujours incomplète après ${seconds(limits.totalMs)} : le serveur envoie ` +
            'trop lentement ; vérification abandonnée.',
    );
  }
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

const ALLOW_ORIGIN = 'access-control-allow-origin';

function allowedBy(answer: Answer): string | undefined {
  const allowed = answer.headers[ALLOW_ORIGIN];
  return Array.isArray(allowed) ? allowed.join(', ') : allowed;
}

/** Why the page at an origin may not read the document, or null when it may. */
function refusal(origin: string, answer: Answer | Error): string | null {
  if (answer instanceof Error) return failureMessage(answer);
  if (answer.status !== 200) return `statut ${answer.status} au lieu de 200.`;
  const allowed = allowedBy(answer);
  if (allowed === '*' || allowed === origin) return null;
  return allowed
    ? `Access-Control-Allow-Origin « ${allowed} » : l’application ne pourra pas le lire ; envoyez *.`
    : 'pas d’Access-Control-Allow-Origin : l’application ne pourra pas le lire ; envoyez *.';
}

/**
 * Asks as each origin of the application, since a server may answer each its own way, and
 * says which of them may not read the document; one sentence when all are refused alike.
 */
async function judgeOrigins(read: Read, first: Answer, note: Note, passed: string[]) {
  const answers: (Answer | Error)[] = [first];
  for (const { origin } of APP_ORIGINS.slice(1)) {
    answers.push(
      await get(read, { Origin: origin, Accept: 'application/json' }).catch(
        (error: unknown) => error as Error,
      ),
    );
  }
  const refusals = APP_ORIGINS.map(({ origin }, index) => refusal(origin, answers[index]!));
  if (refusals.every((reason) => reason !== null && reason === refusals[0])) {
    note('error', refusals[0]!);
    return;
  }
  const allowed = new Set<string>();
  APP_ORIGINS.forEach(({ origin, where }, index) => {
    const reason = refusals[index];
    if (reason) note('error', `depuis l’origine ${origin} (${where}), ${reason}`);
    else allowed.add(allowedBy(answers[index] as Answer)!);
  });
  for (const value of allowed) passed.push(`Access-Control-Allow-Origin ${value}`);
}

/** Reads one document as the application would and judges the HTTP side of the answer. */
async function fetchDocument(read: Read, kind: Kind, findings: Finding[]): Promise<Fetched> {
  const { url } = read;
  const document = url.href;
  const note: Note = (severity, message) =>
    findings.push({ document, path: '(HTTP)', severity, message });
  const passed: string[] = [];
  if (url.protocol !== 'https:') {
    note('error', 'adresse en http:// : l’application ne lit que des adresses https://.');
    return { passed, status: 0 };
  }
  const origin = APP_ORIGINS[0].origin;
  let answer: Answer;
  try {
    answer = await get(read, { Origin: origin, Accept: 'application/json' });
  } catch (error) {
    note('error', failureMessage(error));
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
  await judgeOrigins(read, answer, note, passed);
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
    const again = await get(read, { Origin: origin, ...condition }).catch(() => null);
    if (again?.status === 304) passed.push(`${etag ? 'ETag' : 'Last-Modified'} (304)`);
    else
      note(
        'warning',
        'la requête conditionnelle ne reçoit pas 304 : chaque lecture retélécharge le document.',
      );
  }
  const { text, badLine } = decodeDocument(answer.body);
  if (badLine !== null)
    findings.push({ document, path: '$', severity: 'error', message: notUtf8Message(badLine) });
  const parsed = parseDocument(document, text);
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
    private readonly limits: RemoteLimits,
  ) {
    this.result = { target, documents: [], findings: [] };
  }

  async read(kind: Kind, url: URL): Promise<unknown> {
    const { ca, limits } = this;
    const read = { url, ca, limits, limit: limits.bytes[kind] };
    const fetched = await fetchDocument(read, kind, this.result.findings);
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

async function checkSiteAt(
  reading: Reading,
  base: URL,
  now: number,
  senderKey: string | null,
): Promise<CheckResult> {
  const manifestUrl = new URL(MANIFEST_DOCUMENT, base);
  const document = await reading.read('manifest', manifestUrl);
  let manifest: TenantManifest | null = null;
  if (document !== undefined) {
    const checked = checkManifest(document);
    manifest = checked.manifest;
    reading.result.findings.push(...at(manifestUrl, checked.findings));
    reading.result.findings.push(...senderKeyFindings(manifest, senderKey, manifestUrl.href));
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
  const limits = { ...REMOTE_LIMITS, ...options.limits };
  const reading = () => new Reading(address, ca, limits);
  const named = /\/app\/(registry|manifest|alerts)\.json$/.exec(url.pathname)?.[1];
  if (named === 'registry') return checkRegistryAt(reading(), url);
  const base = named ? new URL('..', new URL('.', url)) : siteBase(url.href);
  const site = await checkSiteAt(reading(), base, now, options.senderKey ?? null);
  if (named || site.documents.length > 1) return site;
  const registry = reading();
  await checkRegistryAt(registry, new URL(REGISTRY_DOCUMENT, base));
  return registry.firstStatus === 200 ? registry.result : site;
}
