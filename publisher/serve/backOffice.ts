// The back office's server side: its page and a small JSON interface over the alert writer.
// Every call of the interface needs this run's token and comes from the back office's own
// origin, so that neither another local program without the token nor a web page open in the
// same browser can publish.
import { timingSafeEqual } from 'node:crypto';
import { readFile } from 'node:fs/promises';
import type { IncomingMessage, ServerResponse } from 'node:http';
import { join } from 'node:path';
import { AlertInputError, listAlerts, publishAlert, withdrawAlert } from '../alerts/writer';
import { pathSegments } from './files';
import type { Mount } from './sites';

export interface BackOfficeOptions {
  sites: Mount[];
  token: string;
  /** The back office's own origin, the only one allowed to call it. */
  origin: string;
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
    const sites = await Promise.all(
      options.sites.map(async (site) => ({
        key: site.key,
        name: site.name,
        alerts: await listAlerts(site.folder).catch(() => []),
      })),
    );
    json(response, 200, { sites });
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
      json(response, 200, { alert: await withdrawAlert(site.folder, Number(id)) });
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
