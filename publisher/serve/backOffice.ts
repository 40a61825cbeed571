// The back office's server side: its page and a small JSON interface over the alert writer and
// what the alert sender did.
// Every call of the interface needs this run's token and comes from the back office's own
// origin, so that neither another local program without the token nor a web page open in the
// same browser can publish.
import { timingSafeEqual } from 'node:crypto';
import { readFile } from 'node:fs/promises';
import type { IncomingMessage, ServerResponse } from 'node:http';
import { join } from 'node:path';
import type { Alert } from '@civora/documents';
import { alertIdOf } from '../alerts/alertId';
import { AlertInputError, listAlerts, publishAlert, withdrawAlert } from '../alerts/writer';
import type { AlertOutcome } from '../push/pushStore';
import { pathSegments } from './files';
import type { Mount } from './sites';

export interface BackOfficeOptions {
  sites: Mount[];
  token: string;
  /** The back office's own origin, the only one allowed to call it. */
  origin: string;
  /** The alert sender, when it pushes for some of the sites. */
  push?: { sender: PushRecord; keys: ReadonlySet<string> } | null;
}

/** What the back office shows of the sender's work. */
export interface PushRecord {
  subscriptionCount(key: string): Promise<number>;
  alertOutcomes(key: string): Promise<AlertOutcome[]>;
}

type Sent = Pick<AlertOutcome, 'accepted' | 'refused' | 'pending'>;

/** A site as the page lists it; subscriptions and pushes are null where nothing is pushed. */
interface ListedSite {
  key: string;
  name: string | null;
  subscriptions: number | null;
  alerts: (Alert & { sent: Sent | null })[];
}

const PAGE_FOLDER = join(import.meta.dirname, 'backOffice');
const PAGE_FILES: Record<string, [string, string]> = {
  '/': ['index.html', 'text/html; charset=utf-8'],
  '/backOffice.js': ['backOffice.js', 'text/javascript; charset=utf-8'],
  '/backOffice.css': ['backOffice.css', 'text/css; charset=utf-8'],
};
const PAGE_HEADERS = {
  'Cache-Control': 'no-cache',
  'Content-Security-Policy':
    "default-src 'none'; script-src 'self'; style-src 'self'; connect-src 'self'; " +
    "form-action 'none'; frame-ancestors 'none'; base-uri 'none'",
  'Referrer-Policy': 'no-referrer',
  'X-Content-Type-Options': 'nosniff',
};
const BODY_LIMIT = 16_384;

function json(response: ServerResponse, status: number, value: unknown): void {
  response.writeHead(status, {
    ...PAGE_HEADERS,
    'Content-Type': 'application/json; charset=utf-8',
  });
  response.end(JSON.stringify(value));
}

function sameToken(header: string | undefined, token: string): boolean {
  const given = Buffer.from(/^Bearer (.+)$/.exec(header ?? '')?.[1] ?? '');
  const expected = Buffer.from(token);
  return given.length === expected.length && timingSafeEqual(given, expected);
}

async function readBody(request: IncomingMessage): Promise<unknown> {
  let size = 0;
  const chunks: Buffer[] = [];
  for await (const chunk of request as AsyncIterable<Buffer>) {
    size += chunk.length;
    if (size > BODY_LIMIT) throw new AlertInputError('Alerte trop longue.');
    chunks.push(chunk);
  }
  try {
    return JSON.parse(Buffer.concat(chunks).toString('utf8')) as unknown;
  } catch {
    throw new AlertInputError('Requête illisible.');
  }
}

async function listed(site: Mount, options: BackOfficeOptions): Promise<ListedSite> {
  const alerts = await listAlerts(site.folder).catch(() => []);
  const push = options.push?.keys.has(site.key) ? options.push.sender : null;
  // An alert is known by its id and its start: a document edited by hand may reuse an id.
  const outcomes = new Map(
    ((await push?.alertOutcomes(site.key)) ?? []).map((outcome) => [
      `${outcome.id} ${outcome.start}`,
      outcome,
    ]),
  );
  return {
    key: site.key,
    name: site.name,
    subscriptions: push ? await push.subscriptionCount(site.key) : null,
    alerts: alerts.map((alert) => {
      // None yet when the sender has not read the document since the alert was published.
      const outcome = outcomes.get(`${alert.id} ${alert.start}`);
      const sent = outcome
        ? { accepted: outcome.accepted, refused: outcome.refused, pending: outcome.pending }
        : null;
      return { ...alert, sent };
    }),
  };
}

function refusal(request: IncomingMessage, options: BackOfficeOptions): [number, string] | null {
  const { origin } = request.headers;
  const site = request.headers['sec-fetch-site'];
  if ((origin !== undefined && origin !== options.origin) || (site && site !== 'same-origin')) {
    return [403, 'Requête refusée : elle ne vient pas de l’espace de publication.'];
  }
  if (!sameToken(request.headers.authorization, options.token)) {
    return [401, 'Jeton manquant ou invalide : ouvrez l’adresse complète affichée au démarrage.'];
  }
  return null;
}

async function answerApi(
  request: IncomingMessage,
  response: ServerResponse,
  path: string,
  options: BackOfficeOptions,
): Promise<void> {
  const refused = refusal(request, options);
  if (refused) {
    json(response, refused[0], { error: refused[1] });
    return;
  }
  if (path === '/api/sites' && request.method === 'GET') {
    json(response, 200, {
      sites: await Promise.all(options.sites.map((site) => listed(site, options))),
    });
    return;
  }
  const [, segment, id] = /^\/api\/sites\/([^/]+)\/alerts(?:\/(\d+))?$/.exec(path) ?? [];
  // The page names a site by its folder's name, percent-encoded in the path.
  const key = segment === undefined ? undefined : pathSegments(`/${segment}`)?.[0];
  const site = options.sites.find((candidate) => candidate.key === key);
  if (!site) {
    json(response, 404, { error: 'Site inconnu.' });
    return;
  }
  try {
    if (id === undefined && request.method === 'POST') {
      if (!/^application\/json\b/.test(request.headers['content-type'] ?? '')) {
        json(response, 415, { error: 'Requête JSON attendue.' });
        return;
      }
      const input = (await readBody(request)) as Record<string, unknown>;
      const alert = await publishAlert(site.folder, {
        level: typeof input?.level === 'string' ? input.level : '',
        title: typeof input?.title === 'string' ? input.title : '',
        text: typeof input?.text === 'string' ? input.text : '',
        end: typeof input?.end === 'string' && input.end !== '' ? input.end : null,
      });
      json(response, 201, { alert });
    } else if (id !== undefined && request.method === 'DELETE') {
      json(response, 200, { alert: await withdrawAlert(site.folder, alertIdOf(id)) });
    } else {
      json(response, 405, { error: 'Méthode non prise en charge.' });
    }
  } catch (error) {
    if (!(error instanceof AlertInputError)) throw error;
    if (id !== undefined) json(response, 404, { error: error.message });
    else json(response, 400, { error: error.message, field: error.field });
  }
}

export function backOfficeHandler(options: BackOfficeOptions) {
  return async (request: IncomingMessage, response: ServerResponse): Promise<void> => {
    const path = (request.url ?? '').split(/[?#]/, 1)[0]!;
    if (path.startsWith('/api/')) {
      await answerApi(request, response, path, options);
      return;
    }
    const file = PAGE_FILES[path];
    if (!file || (request.method !== 'GET' && request.method !== 'HEAD')) {
      response.writeHead(404, { ...PAGE_HEADERS, 'Content-Type': 'text/plain; charset=utf-8' });
      response.end('Introuvable.\n');
      return;
    }
    const body = await readFile(join(PAGE_FOLDER, file[0]));
    response.writeHead(200, { ...PAGE_HEADERS, 'Content-Type': file[1] });
    response.end(request.method === 'HEAD' ? undefined : body);
  };
}
