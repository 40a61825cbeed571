// @vitest-environment node
import { mkdtemp, rm } from 'node:fs/promises';
import type { IncomingMessage } from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import {
  alertsDocument,
  startDocumentServer,
  type DocumentServer,
} from '../../testing/push/documentServer';
import { manualClock } from '../../testing/push/manualClock';
import { alertItem } from '../../testing/push/testSite';
import {
  addressRefusal,
  openRemoteConnections,
  readRemoteAlerts,
  type RemoteConnections,
  type Validators,
} from './remoteAlerts';

let folder: string;
let server: DocumentServer;
let connections: RemoteConnections;

const NONE: Validators = { etag: null, lastModified: null };
const site = (segment: string) => `${server.origin}/${segment}`;
const read = (segment: string, validators = NONE, extra = {}) =>
  readRemoteAlerts(site(segment), validators, { connections, ...extra });

beforeAll(async () => {
  folder = await mkdtemp(join(tmpdir(), 'remote-alerts-'));
  server = await startDocumentServer(join(folder, 'data'));
  connections = openRemoteConnections({ allowLoopback: true, extraCa: [server.ca] });
}, 60_000);

afterEach(() => server.sites.clear());

afterAll(async () => {
  connections?.close();
  await server?.close();
  await rm(folder, { recursive: true, force: true });
});

const withoutEnd = { id: 9, title: 'Sans fin', level: 'urgent', start: '2026-06-01T08:00:00Z' };

describe('reading a site’s alerts from afar', () => {
  it('reads the document under the site’s path, normalised as the page does, then asks with its ETag', async () => {
    server.sites.set(
      'ville',
      alertsDocument(() => ({ items: [alertItem(1, { title: 'Orage' }), withoutEnd] }), {
        etag: 'W/"abc"',
      }),
    );
    const first = await read('ville');
    expect(first).toEqual({
      kind: 'changed',
      alerts: [{ ...alertItem(1, { title: 'Orage' }) }],
      validators: { etag: 'W/"abc"', lastModified: null },
    });
    const again = await read('ville', { etag: 'W/"abc"', lastModified: null });
    expect(again).toEqual({ kind: 'unchanged' });
    const [asked, conditional] = server.requests.slice(-2);
    expect(asked!.path).toBe('/ville/app/alerts.json');
    expect(asked!.headers['if-none-match']).toBeUndefined();
    expect(conditional!.headers['if-none-match']).toBe('W/"abc"');
  });

  it('revalidates with Last-Modified when the site gives no ETag', async () => {
    const lastModified = 'Mon, 01 Jun 2026 08:00:00 GMT';
    server.sites.set(
      'bourg',
      alertsDocument(() => ({ items: [] }), { lastModified }),
    );
    const first = await read('bourg');
    expect(first).toMatchObject({ kind: 'changed', validators: { etag: null, lastModified } });
    expect(await read('bourg', { etag: null, lastModified })).toEqual({ kind: 'unchanged' });
    expect(server.requests.at(-1)!.headers['if-modified-since']).toBe(lastModified);
  });

  it('keeps its connection open from one read to the next', async () => {
    server.sites.set(
      'ville',
      alertsDocument(() => ({ items: [] })),
    );
    await read('ville');
    const opened = server.connections();
    await read('ville');
    await read('ville', { etag: '"1"', lastModified: null });
    expect(server.connections()).toBe(opened);
  });

  it.each([
    {
      name: 'a server error',
      answer: (_: IncomingMessage, response: import('node:http').ServerResponse) =>
        response.writeHead(500).end('panne'),
      failed: { kind: 'failed', reason: 'statut 500.' },
    },
    {
      name: 'a server asking to come back later',
      answer: (_: IncomingMessage, response: import('node:http').ServerResponse) =>
        response.writeHead(503, { 'Retry-After': '120' }).end(),
      failed: { kind: 'failed', reason: 'statut 503.', retryAfterMs: 120_000 },
    },
    {
      name: 'a missing document',
      answer: (_: IncomingMessage, response: import('node:http').ServerResponse) =>
        response.writeHead(404).end(),
      failed: { kind: 'failed', reason: 'statut 404.' },
    },
    {
      name: 'a document that is not JSON',
      answer: (_: IncomingMessage, response: import('node:http').ServerResponse) =>
        response.writeHead(200, { 'Content-Type': 'text/html' }).end('<html>'),
      failed: { kind: 'failed', reason: 'document illisible : ce n’est pas du JSON.' },
    },
    ...['{}', '{"items":null}', '{"items":"Coupure"}', '[]'].map((text) => ({
      name: `a document without a list of alerts, ${text}`,
      answer: (_: IncomingMessage, response: import('node:http').ServerResponse) =>
        response.writeHead(200, { 'Content-Type': 'application/json' }).end(text),
      failed: { kind: 'failed', reason: 'document sans liste d’alertes (« items ») : ignoré.' },
    })),
    {
      name: 'a document larger than 1 MiB, announced',
      answer: (_: IncomingMessage, response: import('node:http').ServerResponse) =>
        response.writeHead(200, { 'Content-Length': 2 * 1024 * 1024 }).end(),
      failed: { kind: 'failed', reason: 'document de plus de 1024 Kio : refusé.' },
    },
    {
      name: 'a document larger than 1 MiB, streamed without a length',
      answer: (_: IncomingMessage, response: import('node:http').ServerResponse) => {
        response.writeHead(200, { 'Content-Type': 'application/json' });
        const chunk = ' '.repeat(64 * 1024);
        const write = (left: number): void => {
          if (left === 0 || response.destroyed) return void response.end();
          response.write(chunk, () => write(left - 1));
        };
        write(40);
      },
      failed: { kind: 'failed', reason: 'document de plus de 1024 Kio : refusé.' },
    },
  ])(
    'fails on $name, and gives no alerts that would withdraw the pending ones',
    async ({ answer, failed }) => {
      server.sites.set('ville', answer);
      expect(await read('ville')).toEqual(failed);
    },
  );

  it('ends a read at its deadline when the site never answers, and keeps no connection to it', async () => {
    const clock = manualClock();
    server.sites.set('muette', () => {});
    const reading = read('muette', NONE, { clock, timeoutMs: 10_000 });
    await server.until(() =>
      server.requests.some((request) => request.path.startsWith('/muette/')),
    );
    const openWhileWaiting = server.open();
    await clock.advance(10_000);
    expect(await reading).toEqual({ kind: 'failed', reason: 'pas de réponse complète en 10 s.' });
    // The hanging connection is closed by the reader; the server sees it go.
    await expect.poll(() => server.open()).toBeLessThan(openWhileWaiting);
  });

  it('follows a redirection to the same kind of address, and refuses one to a private network', async () => {
    server.sites.set('ancienne', (_request, response) =>
      response.writeHead(301, { Location: `${server.origin}/nouvelle/app/alerts.json` }).end(),
    );
    server.sites.set(
      'nouvelle',
      alertsDocument(() => ({ items: [alertItem(2)] })),
    );
    expect(await read('ancienne')).toMatchObject({ kind: 'changed', alerts: [{ id: 2 }] });

    for (const [target, reason] of [
      ['https://10.0.0.7/app/alerts.json', 'adresse IP (10.0.0.7) au lieu d’un nom : refusée.'],
      ['https://[fd00::1]/app/alerts.json', 'adresse IP (fd00::1) au lieu d’un nom : refusée.'],
      [
        'http://intranet.example/app/alerts.json',
        'adresse en http:// (http://intranet.example) : seules les adresses https:// sont lues.',
      ],
    ]) {
      server.sites.set('piege', (_request, response) =>
        response.writeHead(302, { Location: target }).end(),
      );
      expect(await read('piege')).toEqual({ kind: 'failed', reason });
    }
  });

  it('refuses a site whose name leads to loopback unless loopback is allowed', async () => {
    server.sites.set(
      'ville',
      alertsDocument(() => ({ items: [] })),
    );
    const strict = openRemoteConnections({ allowLoopback: false, extraCa: [server.ca] });
    try {
      const before = server.requests.length;
      expect(await readRemoteAlerts(site('ville'), NONE, { connections: strict })).toEqual({
        kind: 'failed',
        reason: 'localhost mène à un réseau privé ou local : refusé.',
      });
      expect(server.requests.length).toBe(before);
    } finally {
      strict.close();
    }
  });
});

describe('the addresses a read may go to', () => {
  it.each([
    ['https://www.ville.example/', false, null],
    [
      'http://www.ville.example/',
      true,
      'adresse en http:// (http://www.ville.example) : seules les adresses https:// sont lues.',
    ],
    [
      'http://localhost:8080/',
      false,
      'adresse en http:// (http://localhost:8080) : seules les adresses https:// sont lues.',
    ],
    ['http://localhost:8080/', true, null],
    ['http://[::1]:8080/', true, null],
    ['https://127.0.0.1/', false, 'adresse IP (127.0.0.1) au lieu d’un nom : refusée.'],
    ['https://127.0.0.1/', true, null],
    ['https://169.254.169.254/', true, 'adresse IP (169.254.169.254) au lieu d’un nom : refusée.'],
    ['ftp://www.ville.example/', true, 'adresse ftp: : seules les adresses https:// sont lues.'],
  ])('%s with loopback allowed: %s', (address, allowLoopback, refusal) => {
    expect(addressRefusal(new URL(address), { allowLoopback })).toBe(refusal);
  });
});
