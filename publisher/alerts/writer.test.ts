// @vitest-environment node
import { execFile } from 'node:child_process';
import { mkdir, mkdtemp, readdir, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { AlertInputError, listAlerts, publishAlert, withdrawAlert } from './writer';

const NOW = Date.parse('2026-12-13T10:00:00Z');
const BIN = join(import.meta.dirname, '..', 'bin', 'civora-publish.js');

// Hand-written on purpose: escapes, spacing and key order that a rewrite would change.
const HAND_WRITTEN = `{
  "updated": "13/12",
  "items": [
    {"id": 7, "title": "Fuite rue de l\\u2019\\u00c9glise", "level": "urgent",
     "start": "2026-12-13T07:00:00+01:00", "end": null, "text": "Eau coup\\u00e9e"},
    { "id": 3,  "level": "information", "title": "March\\u00e9", "text": "",
      "start": "2026-12-01", "end": "2027-01-01" }
  ]
}
`;

describe('the alert writer', () => {
  let site: string;
  const documentPath = () => join(site, 'app', 'alerts.json');
  const read = () => readFile(documentPath(), 'utf8');

  beforeEach(async () => {
    site = await mkdtemp(join(tmpdir(), 'site-'));
    await mkdir(join(site, 'app'));
  });
  afterEach(() => rm(site, { recursive: true, force: true }));

  it('publishes first with the next free id and keeps every other byte', async () => {
    await writeFile(documentPath(), HAND_WRITTEN);
    const alert = await publishAlert(
      site,
      { level: 'important', title: ' Crue ', text: 'Quais fermés', end: '2026-12-14T18:00:00Z' },
      NOW,
    );
    expect(alert).toEqual({
      id: 8,
      title: 'Crue',
      text: 'Quais fermés',
      level: 'important',
      start: '2026-12-13T10:00:00.000Z',
      end: '2026-12-14T18:00:00.000Z',
    });
    const text = await read();
    const written = `{
      "id": 8,
      "title": "Crue",
      "text": "Quais fermés",
      "level": "important",
      "start": "2026-12-13T10:00:00.000Z",
      "end": "2026-12-14T18:00:00.000Z"
    },
    `;
    const at = HAND_WRITTEN.indexOf('{"id": 7');
    expect(text).toBe(HAND_WRITTEN.slice(0, at) + written + HAND_WRITTEN.slice(at));
    expect((await listAlerts(site)).map(({ id }) => id)).toEqual([8, 7, 3]);
  });

  it('withdraws an alert and leaves the rest as written', async () => {
    await writeFile(documentPath(), HAND_WRITTEN);
    await withdrawAlert(site, 7);
    expect(await read()).toBe(
      HAND_WRITTEN.replace(
        `{"id": 7, "title": "Fuite rue de l\\u2019\\u00c9glise", "level": "urgent",
     "start": "2026-12-13T07:00:00+01:00", "end": null, "text": "Eau coup\\u00e9e"},
    `,
        '',
      ),
    );
    await withdrawAlert(site, 3);
    expect(JSON.parse(await read())).toEqual({ updated: '13/12', items: [] });
    await publishAlert(site, { level: 'urgent', title: 'Orage' }, NOW);
    expect((await listAlerts(site)).map(({ id, title }) => [id, title])).toEqual([[1, 'Orage']]);
  });

  it('creates the document of a site that has none, and writes a compact one compactly', async () => {
    await publishAlert(site, { level: 'information', title: 'Bienvenue' }, NOW);
    expect(JSON.parse(await read())).toEqual({
      items: [
        {
          id: 1,
          title: 'Bienvenue',
          text: '',
          level: 'information',
          start: '2026-12-13T10:00:00.000Z',
          end: null,
        },
      ],
    });
    await writeFile(documentPath(), '{"items":[{"id":1}]}');
    await publishAlert(site, { level: 'information', title: 'B' }, NOW);
    expect(await read()).toBe(
      '{"items":[{"id":2,"title":"B","text":"","level":"information",' +
        '"start":"2026-12-13T10:00:00.000Z","end":null}, {"id":1}]}',
    );
  });

  it.each([
    [{ level: 'urgent', title: '  ' }, 'Le titre est vide.'],
    [
      { level: 'critique', title: 'Orage' },
      'Niveau « critique » inconnu : choisissez urgent, important ou information.',
    ],
    [
      { level: 'urgent', title: 'Orage', end: '2026-12-13T09:00:00Z' },
      'La fin doit venir après le début de l’alerte, qui est maintenant.',
    ],
    [
      { level: 'urgent', title: 'Orage', end: 'demain' },
      'Fin « demain » illisible : écrivez par exemple 2026-12-24T18:00.',
    ],
  ])('refuses %j and changes nothing', async (input, message) => {
    await writeFile(documentPath(), HAND_WRITTEN);
    await expect(publishAlert(site, input, NOW)).rejects.toThrow(new AlertInputError(message));
    expect(await read()).toBe(HAND_WRITTEN);
  });

  it.each([
    ['an unknown id', HAND_WRITTEN, 'Aucune alerte n’a l’identifiant 99.'],
    [
      'a document that is not JSON',
      '{"items": [',
      'app/alerts.json n’est pas du JSON lisible : corrigez-le d’abord.',
    ],
    [
      'a document without items',
      '{"alerts": []}',
      'app/alerts.json n’a pas de liste items : corrigez-le d’abord.',
    ],
    ['null', 'null', 'app/alerts.json n’a pas de liste items : corrigez-le d’abord.'],
  ])('refuses to withdraw from %s and changes nothing', async (_case, document, message) => {
    await writeFile(documentPath(), document);
    await expect(withdrawAlert(site, 99)).rejects.toThrow(new AlertInputError(message));
    expect(await read()).toBe(document);
  });

  it('refuses a folder that is not a site, and creates nothing', async () => {
    const elsewhere = join(site, 'ailleurs');
    await expect(publishAlert(elsewhere, { level: 'urgent', title: 'Orage' })).rejects.toThrow(
      new AlertInputError(
        `Pas de dossier app/ dans ${elsewhere} : est-ce bien le dossier du site ?`,
      ),
    );
    expect(await readdir(site)).toEqual(['app']);
  });

  it('lands every one of many publishes made at once, under distinct ids', async () => {
    const titles = Array.from({ length: 12 }, (_, index) => `Alerte ${index}`);
    await Promise.all(titles.map((title) => publishAlert(site, { level: 'urgent', title })));
    const alerts = await listAlerts(site);
    expect(alerts.map(({ title }) => title).sort()).toEqual([...titles].sort());
    expect(new Set(alerts.map(({ id }) => id)).size).toBe(12);
    expect(await readdir(join(site, 'app'))).toEqual(['alerts.json']);
  }, 60_000);

  it('lands the publishes of two processes at once', async () => {
    const run = promisify(execFile);
    const publish = (title: string) =>
      run(process.execPath, [BIN, 'alert', 'publish', site, '--level', 'urgent', '--title', title]);
    await Promise.all([publish('Premier'), publish('Second')]);
    expect((await listAlerts(site)).map(({ title }) => title).sort()).toEqual([
      'Premier',
      'Second',
    ]);
  }, 60_000);

  it('never lets a reader see a half-written document', async () => {
    await writeFile(documentPath(), HAND_WRITTEN);
    let writing = true;
    let reads = 0;
    const reader = (async () => {
      while (writing) {
        JSON.parse(await read());
        reads += 1;
      }
    })();
    for (let index = 0; index < 30; index += 1) {
      const alert = await publishAlert(site, {
        level: 'information',
        title: `N° ${index}`,
        text: 'x'.repeat(20_000),
      });
      await withdrawAlert(site, alert.id);
    }
    writing = false;
    await reader;
    expect(reads).toBeGreaterThan(0);
    expect(await read()).toBe(HAND_WRITTEN);
  }, 60_000);
});
