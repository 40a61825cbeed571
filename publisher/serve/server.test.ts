// @vitest-environment node
import { execFileSync } from 'node:child_process';
import { cp, mkdtemp, readFile, rm, symlink, writeFile } from 'node:fs/promises';
import { createServer, type Server } from 'node:https';
import type { AddressInfo } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { send as sendRaw, type RawRequest } from '../../testing/publisher/rawRequest';
import { checkUrl } from '../check/remote';
import { ensureCredentials } from './authority';
import { serve, type Served } from './server';

const DEMO = join(import.meta.dirname, '..', 'demo');

let root: string;
let served: Served;
let ca: string;

const send = (origin: string, target: string, options: RawRequest = {}) =>
  sendRaw(origin, target, { ...options, ca });

beforeAll(async () => {
  root = await mkdtemp(join(tmpdir(), 'serve-'));
  await cp(DEMO, join(root, 'sites'), { recursive: true });
  await writeFile(join(root, 'secret.txt'), 'secret');
  await symlink(join(root, 'secret.txt'), join(root, 'sites', 'saint-aubin-d-orsanne', 'lien.txt'));
  await symlink(root, join(root, 'sites', 'saint-aubin-d-orsanne', 'dehors'));
  // Opening a named pipe to read it waits for a writer that never comes.
  execFileSync('mkfifo', [join(root, 'sites', 'saint-aubin-d-orsanne', 'tube')]);
  served = await serve({ folder: join(root, 'sites'), dataDir: join(root, 'data') });
  ca = await readFile(served.state.ca, 'utf8');
}, 60_000);

afterAll(async () => {
  await served?.stop();
  await rm(root, { recursive: true, force: true });
});

const site = (key: string) => served.state.sites[key]!;

describe('the publisher', () => {
  it('tells where it serves each folder, on loopback ports of its own', () => {
    const { state } = served;
    expect(Object.keys(state.sites)).toEqual([
      'cc-val-d-orsanne',
      'montclar-sur-orsanne',
      'saint-aubin-d-orsanne',
    ]);
    expect(state.sites['montclar-sur-orsanne']).toMatch(/^https:\/\/localhost:\d+\/mairie\/$/);
    expect(state.registry).toMatch(/^https:\/\/localhost:\d+\/app\/registry\.json$/);
    expect(state.backOffice).toMatch(/^https:\/\/localhost:\d+\/#jeton=[\w-]{32}$/);
    const origins = new Set(Object.values(state.origins));
    expect(origins.size).toBe(4);
  });

  it('lists the demo sites in the registry at the addresses it serves them', async () => {
    const registry = JSON.parse(
      (await send(served.state.registry!, '/app/registry.json')).body,
    ) as {
      slug: string;
      site: string;
      logo: string;
    }[];
    expect(registry.map(({ slug, site }) => [slug, site])).toEqual([
      ['cc-val-d-orsanne', site('cc-val-d-orsanne')],
      ['saint-aubin-d-orsanne', site('saint-aubin-d-orsanne')],
      ['montclar-sur-orsanne', site('montclar-sur-orsanne')],
    ]);
    expect(registry[2]!.logo).toBe(`${site('montclar-sur-orsanne')}logo.svg`);
  });

  it('answers documents and logos with the headers the application needs, and 304 when unchanged', async () => {
    const first = await send(site('saint-aubin-d-orsanne'), '/app/alerts.json');
    expect(first.status).toBe(200);
    expect(first.headers).toMatchObject({
      'content-type': 'application/json; charset=utf-8',
      'access-control-allow-origin': '*',
      'cache-control': 'no-cache',
    });
    expect(first.headers.etag).toMatch(/^"[\w-]+"$/);
    const again = await send(site('saint-aubin-d-orsanne'), '/app/alerts.json', {
      headers: { 'If-None-Match': first.headers.etag! },
    });
    expect([again.status, again.body]).toEqual([304, '']);
    const logo = await send(site('montclar-sur-orsanne'), '/mairie/logo.svg');
    expect([logo.status, logo.headers['access-control-allow-origin']]).toEqual([200, '*']);
    const page = await send(site('saint-aubin-d-orsanne'), '/');
    expect(page.headers['content-type']).toBe('text/html; charset=utf-8');
    expect(page.headers['access-control-allow-origin']).toBeUndefined();
    expect(page.body).toContain('<script src="cadre.js"></script>');
  });

  it.each([
    ['/../secret.txt', 400],
    ['/%2e%2e/secret.txt', 400],
    ['/app/..%2f..%2fsecret.txt', 400],
    ['/..%5csecret.txt', 400],
    ['/%2E%2E%2F%2E%2E%2Fsecret.txt', 400],
    ['//etc/passwd', 400],
    ['/%2fetc%2fpasswd', 400],
    ['http://localhost/etc/passwd', 400],
    ['/app/%00manifest.json', 400],
    ['/%zz', 400],
    ['/app/.alerts.json.lock', 400],
    ['/lien.txt', 404],
    ['/dehors/secret.txt', 404],
    ['/tube', 404],
    ['/absent.html', 404],
    ['/app/manifest.json', 200],
  ])('answers %s with %i', async (target, status) => {
    const answer = await send(site('saint-aubin-d-orsanne'), target);
    expect(answer.status).toBe(status);
    expect(answer.body).not.toContain('secret');
  });

  it('serves a site with a path under that path only', async () => {
    const origin = served.state.origins['montclar-sur-orsanne']!;
    expect((await send(origin, '/mairie/app/manifest.json')).status).toBe(200);
    expect(await send(origin, '/mairie')).toMatchObject({
      status: 301,
      headers: { location: '/mairie/' },
    });
    expect((await send(origin, '/app/manifest.json')).status).toBe(404);
  });

  it('refuses to change anything', async () => {
    const answer = await send(site('saint-aubin-d-orsanne'), '/app/alerts.json', {
      method: 'PUT',
      body: '{}',
    });
    expect([answer.status, answer.headers.allow]).toEqual([405, 'GET, HEAD']);
  });

  it('keeps the sender’s health and counters off the origins it serves', async () => {
    for (const origin of Object.values(served.state.origins)) {
      for (const path of ['/sante', '/metriques']) {
        expect((await send(origin, path)).status).toBe(404);
      }
    }
  });
});

describe('the HTTP checks', () => {
  it('find every header of the publisher fine, for a site and for a registry host', async () => {
    const result = await checkUrl(site('montclar-sur-orsanne'), { ca: [ca] });
    expect(result.findings).toEqual([]);
    expect(result.documents.map(({ document, passed }) => [document, passed])).toEqual(
      ['app/manifest.json', 'app/alerts.json'].map((document) => [
        `${site('montclar-sur-orsanne')}${document}`,
        [
          'HTTPS',
          'statut 200',
          'type application/json; charset=utf-8',
          'Access-Control-Allow-Origin *',
          'Cache-Control no-cache',
          'ETag (304)',
        ],
      ]),
    );
    const registry = await checkUrl(served.state.origins.registre!, { ca: [ca] });
    expect(registry.findings).toEqual([]);
    expect(registry.documents.map(({ document }) => document)).toEqual([served.state.registry]);
  });

  describe('against a misconfigured server', () => {
    let server: Server;
    let origin: string;
    beforeAll(async () => {
      const credentials = await ensureCredentials(join(root, 'data'));
      server = createServer(
        { cert: credentials.cert, key: credentials.key },
        (incoming, response) => {
          const body = incoming.url?.endsWith('manifest.json')
            ? JSON.stringify({
                name: 'Ville',
                site_url: 'https://ville.example/',
                sections: ['alerts'],
              })
            : JSON.stringify({ items: [] });
          response.writeHead(200, {
            'Content-Type': 'text/html',
            'Cache-Control': 'max-age=86400',
          });
          response.end(body);
        },
      );
      await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
      origin = `https://localhost:${(server.address() as AddressInfo).port}`;
    });
    afterAll(() => new Promise<void>((resolve) => server.close(() => resolve())));

    it('names the missing CORS header, the long max-age and the HTML type', async () => {
      const result = await checkUrl(`${origin}/`, { ca: [ca] });
      const alerts = `${origin}/app/alerts.json`;
      expect(result.findings.filter((finding) => finding.document === alerts)).toEqual([
        {
          document: alerts,
          path: '(HTTP)',
          severity: 'warning',
          message: 'type « text/html » au lieu de application/json.',
        },
        {
          document: alerts,
          path: '(HTTP)',
          severity: 'error',
          message:
            'pas d’Access-Control-Allow-Origin : l’application ne pourra pas le lire ; envoyez *.',
        },
        {
          document: alerts,
          path: '(HTTP)',
          severity: 'error',
          message:
            'mis en cache 86400 s (Cache-Control ou Expires) : une nouvelle alerte peut attendre ce ' +
            'délai avant d’être vue ; envoyez Cache-Control: no-cache.',
        },
        {
          document: alerts,
          path: '(HTTP)',
          severity: 'warning',
          message: 'ni ETag ni Last-Modified : chaque lecture retélécharge le document entier.',
        },
      ]);
    });

    it('refuses a certificate it has no reason to trust', async () => {
      const result = await checkUrl(`${origin}/`);
      expect(result.findings[0]).toMatchObject({ severity: 'error', path: '(HTTP)' });
      expect(result.findings[0]!.message).toMatch(/^injoignable : /);
    });
  });
});

describe('the back office interface', () => {
  const office = () => new URL(served.state.backOffice).origin;
  const token = () => new URL(served.state.backOffice).hash.replace('#jeton=', '');
  const call = (target: string, options: Parameters<typeof send>[2] = {}) =>
    send(office(), target, {
      ...options,
      headers: { Authorization: `Bearer ${token()}`, ...options.headers },
    });

  it('publishes to and withdraws from a site through the writer', async () => {
    const published = await call('/api/sites/montclar-sur-orsanne/alerts', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', Origin: office() },
      body: JSON.stringify({
        level: 'urgent',
        title: 'Route fermée',
        text: 'Éboulement',
        end: null,
      }),
    });
    expect(published.status).toBe(201);
    const { alert } = JSON.parse(published.body) as { alert: { id: number } };
    expect(alert.id).toBe(2);
    const stored = JSON.parse(
      await readFile(join(root, 'sites', 'montclar-sur-orsanne', 'app', 'alerts.json'), 'utf8'),
    ) as { items: unknown[] };
    expect(stored.items[0]).toMatchObject({ id: 2, title: 'Route fermée', level: 'urgent' });
    const listed = JSON.parse((await call('/api/sites')).body) as {
      sites: { key: string; alerts: unknown[] }[];
    };
    expect(listed.sites.find(({ key }) => key === 'montclar-sur-orsanne')!.alerts).toHaveLength(2);
    const withdrawn = await call('/api/sites/montclar-sur-orsanne/alerts/2', { method: 'DELETE' });
    expect(withdrawn.status).toBe(200);
    expect(
      (await call('/api/sites/montclar-sur-orsanne/alerts/2', { method: 'DELETE' })).body,
    ).toBe('{"error":"Aucune alerte n’a l’identifiant 2."}');
    const beyond = await call('/api/sites/montclar-sur-orsanne/alerts/9007199254740993', {
      method: 'DELETE',
    });
    expect(beyond.body).toBe(
      '{"error":"Identifiant 9007199254740993 hors limites : un identifiant d’alerte va de ' +
        '-9007199254740991 à 9007199254740991."}',
    );
  });

  it.each([
    ['no token', { Authorization: '' }, 401],
    ['a wrong token', { Authorization: 'Bearer faux' }, 401],
    ['another origin', { Origin: 'https://evil.example' }, 403],
    ['a cross-site fetch', { 'Sec-Fetch-Site': 'cross-site' }, 403],
  ])('refuses a call with %s', async (_case, headers, status) => {
    const answer = await call('/api/sites/montclar-sur-orsanne/alerts', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', ...headers },
      body: JSON.stringify({ level: 'urgent', title: 'Faux' }),
    });
    expect(answer.status).toBe(status);
    expect(
      await readFile(join(root, 'sites', 'montclar-sur-orsanne', 'app', 'alerts.json'), 'utf8'),
    ).not.toContain('Faux');
  });

  it.each([
    [{ level: 'urgent', title: '' }, 'Le titre est vide.', 'title'],
    [{ level: 'urgent', title: { texte: 'Route fermée' } }, 'Le titre est vide.', 'title'],
    [
      { level: ['urgent'], title: 'Route fermée' },
      'Niveau «  » inconnu : choisissez urgent, important ou information.',
      'level',
    ],
    [
      { level: 'urgent', title: 'Route fermée', end: '2000-01-01T00:00:00.000Z' },
      'La fin doit venir après le début de l’alerte, qui est maintenant.',
      'end',
    ],
    [
      { level: 'rouge', title: 'Route fermée' },
      'Niveau « rouge » inconnu : choisissez urgent, important ou information.',
      'level',
    ],
  ])(
    'answers a refused alert with its reason and the field at fault',
    async (input, error, field) => {
      const answer = await call('/api/sites/montclar-sur-orsanne/alerts', {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify(input),
      });
      expect(answer.status).toBe(400);
      expect(JSON.parse(answer.body)).toEqual({ error, field });
    },
  );
});

describe('a site whose folder name has accents and spaces', () => {
  let accented: Served;
  const key = 'Mairie de Montclar (été)';
  const folder = () => join(root, 'accents', key);
  beforeAll(async () => {
    await cp(join(DEMO, 'montclar-sur-orsanne'), folder(), { recursive: true });
    accented = await serve({ folder: join(root, 'accents'), dataDir: join(root, 'data') });
  });
  afterAll(() => accented?.stop());

  it('is published to and withdrawn from through the back office', async () => {
    const office = new URL(accented.state.backOffice);
    const headers = { Authorization: `Bearer ${office.hash.replace('#jeton=', '')}` };
    const alerts = `/api/sites/${encodeURIComponent(key)}/alerts`;
    const listed = JSON.parse((await send(office.origin, '/api/sites', { headers })).body) as {
      sites: { key: string }[];
    };
    expect(listed.sites.map((site) => site.key)).toEqual([key]);
    const published = await send(office.origin, alerts, {
      method: 'POST',
      headers: { ...headers, 'Content-Type': 'application/json' },
      body: JSON.stringify({ level: 'important', title: 'Marché déplacé' }),
    });
    expect([published.status, published.body]).toEqual([
      201,
      expect.stringContaining('"title":"Marché déplacé"'),
    ]);
    const stored = () => readFile(join(folder(), 'app', 'alerts.json'), 'utf8');
    expect(await stored()).toContain('Marché déplacé');
    const { id } = (JSON.parse(published.body) as { alert: { id: number } }).alert;
    const withdrawn = await send(office.origin, `${alerts}/${id}`, { method: 'DELETE', headers });
    expect(withdrawn.status).toBe(200);
    expect(await stored()).not.toContain('Marché déplacé');
  });

  it.each([
    '/api/sites/Mairie%20de%20Montclar%20(%C3%A9t%C3%A9/alerts',
    '/api/sites/%E9t%E9/alerts',
  ])('knows no site at %s', async (target) => {
    const office = new URL(accented.state.backOffice);
    const answer = await send(office.origin, target, {
      headers: { Authorization: `Bearer ${office.hash.replace('#jeton=', '')}` },
    });
    expect([answer.status, answer.body]).toEqual([404, '{"error":"Site inconnu."}']);
  });
});
