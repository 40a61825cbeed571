// @vitest-environment node
import { mkdtemp, rm } from 'node:fs/promises';
import type { IncomingMessage, ServerResponse } from 'node:http';
import { createServer, type Server } from 'node:https';
import type { AddressInfo } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { ensureCredentials } from '../serve/authority';
import { checkUrl } from './remote';

const MANIFEST = JSON.stringify({ name: 'Ville', site_url: 'https://ville.example/' });
const ALERTS = JSON.stringify({ items: [] });

let folder: string;
let ca: string;
let server: Server;
let origin: string;
/** Each site of the test server by its first path segment. */
const sites: Record<string, (request: IncomingMessage, response: ServerResponse) => void> = {};

function documentOf(request: IncomingMessage): string {
  return request.url!.endsWith('manifest.json') ? MANIFEST : ALERTS;
}

const plainHeaders = { 'Content-Type': 'application/json', 'Cache-Control': 'no-cache' };

beforeAll(async () => {
  folder = await mkdtemp(join(tmpdir(), 'remote-check-'));
  const credentials = await ensureCredentials(join(folder, 'data'));
  ca = credentials.ca;
  server = createServer({ cert: credentials.cert, key: credentials.key }, (request, response) =>
    sites[request.url!.split('/')[1]!]!(request, response),
  );
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  origin = `https://localhost:${(server.address() as AddressInfo).port}`;
}, 60_000);

afterAll(async () => {
  server.closeAllConnections();
  await new Promise<void>((resolve) => server.close(() => resolve()));
  await rm(folder, { recursive: true, force: true });
});

/** What the checker says over HTTP about each document of a site of the test server. */
async function httpFindings(site: string, limits = {}) {
  const result = await checkUrl(`${origin}/${site}/`, { ca: [ca], limits });
  return {
    passed: result.documents.map(({ passed }) => passed),
    findings: result.findings
      .filter((finding) => finding.path === '(HTTP)')
      .map(({ document, severity, message }) => [
        document.replace(`${origin}/${site}/`, ''),
        severity,
        message,
      ]),
  };
}

describe('a server that never stops sending', () => {
  /** Writes forever, each write once the previous one has gone out, until the client leaves. */
  function endless(response: ServerResponse, chunk: Buffer): void {
    const write = () => {
      while (!response.destroyed && response.write(chunk));
    };
    response.on('drain', write);
    write();
  }

  sites.grand = (request, response) => {
    const body = Buffer.alloc(64 * 1024, ' ');
    response.writeHead(200, { ...plainHeaders, 'Content-Length': String(body.length) });
    response.end(body);
  };
  sites['sans-fin'] = (request, response) => {
    response.writeHead(200, plainHeaders);
    endless(response, Buffer.from(`${documentOf(request)}\n`.repeat(100)));
  };
  sites.goutte = (request, response) => {
    response.writeHead(200, plainHeaders);
    const timer = setInterval(() => response.write(' '), 20);
    response.on('close', () => clearInterval(timer));
  };

  it.each([
    ['a body over the limit', 'grand'],
    ['an endless chunked body', 'sans-fin'],
  ])('stops reading %s and says so', async (_case, site) => {
    const { findings } = await httpFindings(site, {
      bytes: { registry: 4096, manifest: 4096, alerts: 4096 },
    });
    const message =
      'document de plus de 4 Kio, bien plus qu’il ne devrait peser : vérification abandonnée.';
    expect(findings).toEqual([
      ['app/manifest.json', 'error', message],
      ['app/alerts.json', 'error', message],
    ]);
  });

  it('gives up on a body that comes a byte at a time', async () => {
    const { findings } = await httpFindings('goutte', { totalMs: 300 });
    const message =
      'réponse toujours incomplète après 0,3 s : le serveur envoie trop lentement ; ' +
      'vérification abandonnée.';
    expect(findings).toEqual([
      ['app/manifest.json', 'error', message],
      ['app/alerts.json', 'error', message],
    ]);
  });
});

describe('the origins of the application', () => {
  /** A site that lets the origins in `allowed` read, naming the origin that asks; * for all. */
  const allowing =
    (allowed: string[] | '*' | undefined) =>
    (request: IncomingMessage, response: ServerResponse) => {
      const asking = request.headers.origin ?? '';
      const headers: Record<string, string> = { ...plainHeaders, ETag: '"1"' };
      if (allowed === '*') headers['Access-Control-Allow-Origin'] = '*';
      else if (allowed?.includes(asking)) headers['Access-Control-Allow-Origin'] = asking;
      if (request.headers['if-none-match'] === '"1"') {
        response.writeHead(304, headers);
        response.end();
        return;
      }
      response.writeHead(200, headers);
      response.end(documentOf(request));
    };
  sites.tous = allowing('*');
  sites.deux = allowing(['https://civora.localhost', 'civora://localhost']);
  sites.windows = allowing(['https://civora.localhost']);
  sites.linux = allowing(['civora://localhost']);
  sites.aucune = allowing(undefined);
  // Always the same origin, whoever asks.
  sites.fixe = (request, response) => {
    response.writeHead(200, {
      ...plainHeaders,
      'Access-Control-Allow-Origin': 'https://civora.localhost',
    });
    response.end(documentOf(request));
  };

  const linux =
    'depuis l’origine civora://localhost (application de bureau sous Linux), pas ' +
    'd’Access-Control-Allow-Origin : l’application ne pourra pas le lire ; envoyez *.';
  it.each([
    ['every origin', 'tous', ['Access-Control-Allow-Origin *'], []],
    [
      'each origin by name',
      'deux',
      [
        'Access-Control-Allow-Origin https://civora.localhost',
        'Access-Control-Allow-Origin civora://localhost',
      ],
      [],
    ],
    [
      'the Windows host only',
      'windows',
      ['Access-Control-Allow-Origin https://civora.localhost'],
      [linux],
    ],
    [
      'the Windows host only (whoever asks)',
      'fixe',
      ['Access-Control-Allow-Origin https://civora.localhost'],
      [
        'depuis l’origine civora://localhost (application de bureau sous Linux), ' +
          'Access-Control-Allow-Origin « https://civora.localhost » : l’application ne pourra ' +
          'pas le lire ; envoyez *.',
      ],
    ],
    [
      'the Linux host only',
      'linux',
      ['Access-Control-Allow-Origin civora://localhost'],
      [
        'depuis l’origine https://civora.localhost (application de bureau sous Windows), pas ' +
          'd’Access-Control-Allow-Origin : l’application ne pourra pas le lire ; envoyez *.',
      ],
    ],
    [
      'no origin',
      'aucune',
      [],
      ['pas d’Access-Control-Allow-Origin : l’application ne pourra pas le lire ; envoyez *.'],
    ],
  ])('judges a site that lets %s read', async (_case, site, allowedHeaders, messages) => {
    const { passed, findings } = await httpFindings(site);
    for (const documentPassed of passed) {
      expect(documentPassed.filter((check) => check.startsWith('Access-Control'))).toEqual(
        allowedHeaders,
      );
    }
    expect(findings.filter(([, severity]) => severity === 'error')).toEqual(
      ['app/manifest.json', 'app/alerts.json'].flatMap((document) =>
        messages.map((message) => [document, 'error', message]),
      ),
    );
  });
});

describe('the bytes of a document', () => {
  /** A site whose alerts document is `body`, every header right. */
  const serving = (body: Buffer) => (request: IncomingMessage, response: ServerResponse) => {
    response.writeHead(200, { ...plainHeaders, 'Access-Control-Allow-Origin': '*' });
    response.end(request.url!.endsWith('manifest.json') ? MANIFEST : body);
  };
  const BOM = Buffer.from([0xef, 0xbb, 0xbf]);
  sites.bom = serving(Buffer.concat([BOM, Buffer.from(ALERTS)]));
  // "Fermé" in Latin-1 on the third line: é is the single byte E9.
  sites.latin1 = serving(
    Buffer.concat([
      Buffer.from('{\n  "items": [\n    { "id": 1, "title": "Ferm'),
      Buffer.from([0xe9]),
      Buffer.from(
        '", "text": "", "level": "urgent", "start": "2026-12-13T10:00:00Z", "end": null }\n  ]\n}\n',
      ),
    ]),
  );

  it.each([
    ['reads a byte order mark as the application does', 'bom', []],
    [
      'reports bytes that are not UTF-8 with their line',
      'latin1',
      [
        'octets hors UTF-8 à la ligne 3 : l’application les affichera comme « � » ; ' +
          'enregistrez le document en UTF-8.',
      ],
    ],
  ])('%s', async (_case, site, messages) => {
    const result = await checkUrl(`${origin}/${site}/`, { ca: [ca] });
    expect(
      result.findings
        .filter((finding) => finding.severity === 'error')
        .map(({ document, message }) => [document.replace(`${origin}/${site}/`, ''), message]),
    ).toEqual(messages.map((message) => ['app/alerts.json', message]));
  });
});
