// @vitest-environment node
import { execFile } from 'node:child_process';
import {
  chmod,
  chown,
  lstat,
  mkdir,
  mkdtemp,
  readdir,
  readFile,
  readlink,
  rm,
  stat,
  symlink,
  writeFile,
} from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { endedPid, startPublisher } from '../../testing/publisher/testProcesses';
import { AlertInputError, listAlerts, publishAlert, withdrawAlert, type NewAlert } from './writer';

const run = promisify(execFile);
const isRoot = process.getuid?.() === 0;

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

  it.each<[NewAlert, string, string]>([
    [{ level: 'urgent', title: '  ' }, 'Le titre est vide.', 'title'],
    [
      { level: 'critique', title: 'Orage' },
      'Niveau « critique » inconnu : choisissez urgent, important ou information.',
      'level',
    ],
    [
      { level: 'urgent', title: 'Orage', end: '2026-12-13T09:00:00Z' },
      'La fin doit venir après le début de l’alerte, qui est maintenant.',
      'end',
    ],
    ...['demain', '01/12/2027', '2027-02-30T18:00', '2027-01-12', '2027-01-12 18:00'].map(
      (end): [NewAlert, string, string] => [
        { level: 'urgent', title: 'Orage', end },
        `Fin « ${end} » illisible : écrivez la date et l’heure sous la forme AAAA-MM-JJTHH:MM, ` +
          'par exemple 2026-12-24T18:00.',
        'end',
      ],
    ),
  ])('refuses %j, names the field at fault and changes nothing', async (input, message, field) => {
    await writeFile(documentPath(), HAND_WRITTEN);
    const refusal = publishAlert(site, input, NOW);
    await expect(refusal).rejects.toThrow(message);
    await expect(refusal).rejects.toMatchObject({ field });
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
    expect(await readdir(join(site, 'app'))).toEqual(['.alerts.json.highest-id', 'alerts.json']);
  }, 60_000);

  it('lands the publishes of two processes at once', async () => {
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

describe('the ids the writer gives', () => {
  let site: string;
  const documentPath = () => join(site, 'app', 'alerts.json');
  const read = () => readFile(documentPath(), 'utf8');
  const publish = (title: string, end?: string) =>
    publishAlert(site, { level: 'urgent', title, end }, NOW);
  const ids = async () => (await listAlerts(site)).map(({ id }) => id);

  beforeEach(async () => {
    site = await mkdtemp(join(tmpdir(), 'site-'));
    await mkdir(join(site, 'app'));
  });
  afterEach(() => rm(site, { recursive: true, force: true }));

  it('never gives an id twice, whatever was withdrawn or written by hand', async () => {
    await writeFile(documentPath(), HAND_WRITTEN);
    // The highest id leaves with an alert written by hand, then with one the writer gave.
    await withdrawAlert(site, 7);
    expect((await publish('Crue')).id).toBe(8);
    await withdrawAlert(site, 8);
    expect((await publish('Crue, corrigée')).id).toBe(9);
    await withdrawAlert(site, 9);
    await withdrawAlert(site, 3);
    expect((await publish('Orage')).id).toBe(10);
    // An editor may add a higher id by hand: the next one goes above it.
    await writeFile(documentPath(), (await read()).replace('"id": 10', '"id": 50'));
    expect((await publish('Vent')).id).toBe(51);
    expect(await ids()).toEqual([51, 50]);
  });

  it('stays within the integers that read back exactly', async () => {
    const document = (id: number | string) =>
      `{"items": [{"id": ${id}, "title": "A", "level": "urgent", "start": "2026-12-01", "end": null}]}`;
    await writeFile(documentPath(), document(9007199254740990));
    expect((await publish('Dernière')).id).toBe(9007199254740991);
    const full = await read();
    const refusal = new AlertInputError(
      'Plus d’identifiant libre : le plus grand déjà donné, 9007199254740991, atteint la ' +
        'limite de 9007199254740991 au-delà de laquelle l’application confondrait des alertes.',
    );
    await expect(publish('De trop')).rejects.toThrow(refusal);
    expect(await read()).toBe(full);
    // 2^53, and a number JSON reads as 2^53: the next one would be the same number.
    for (const id of ['9007199254740992', '9007199254740993', '1e300']) {
      await rm(join(site, 'app', '.alerts.json.highest-id'), { force: true });
      await writeFile(documentPath(), document(id));
      await expect(publish('Collision')).rejects.toThrow(/^Plus d’identifiant libre : /);
      expect(await read()).toBe(document(id));
    }
  });

  it('refuses an alert that would push one out of the hundred the application reads', async () => {
    const item = (id: number, level = 'information') =>
      JSON.stringify({ id, title: `N° ${id}`, level, start: '2026-12-01', end: null });
    const document = (items: string[]) => `{"items": [\n${items.join(',\n')}\n]}\n`;
    const hundred = document(Array.from({ length: 100 }, (_, index) => item(index + 1)));
    await writeFile(documentPath(), hundred);
    await expect(publish('Cent unième')).rejects.toThrow(
      new AlertInputError(
        'app/alerts.json compte déjà 100 alertes, le plus que l’application lise : retirez-en ' +
          'une avant d’en publier une autre.',
      ),
    );
    expect(await read()).toBe(hundred);
    // Items the application drops take no room.
    const invalid = Array.from({ length: 5 }, (_, index) => item(200 + index, 'URGENT'));
    const ninetyNine = Array.from({ length: 99 }, (_, index) => item(index + 1));
    await writeFile(documentPath(), document([...invalid, ...ninetyNine]));
    expect((await publish('Centième')).id).toBe(205);
    expect(await ids()).toHaveLength(100);
  });

  it.each([
    ['2026-12-24T18:00', new Date(2026, 11, 24, 18, 0).toISOString()],
    ['2026-12-24T18:00:30', new Date(2026, 11, 24, 18, 0, 30).toISOString()],
    ['2026-12-24T17:00:00.000Z', '2026-12-24T17:00:00.000Z'],
    ['2026-12-24T18:00:00+01:00', '2026-12-24T17:00:00.000Z'],
  ])('reads the end %j, a date and a time, as %j', async (end, written) => {
    expect((await publish('Travaux', end)).end).toBe(written);
  });
});

describe('what a rewrite keeps', () => {
  let site: string;
  const documentPath = () => join(site, 'app', 'alerts.json');
  const publish = () => publishAlert(site, { level: 'urgent', title: 'Orage' }, NOW);

  beforeEach(async () => {
    site = await mkdtemp(join(tmpdir(), 'site-'));
    await mkdir(join(site, 'app'));
  });
  afterEach(() => rm(site, { recursive: true, force: true }));

  it.skipIf(!isRoot)('keeps the mode and the owner of the document', async () => {
    await writeFile(documentPath(), HAND_WRITTEN);
    await chmod(documentPath(), 0o640);
    await chown(documentPath(), 33, 33);
    const alert = await publish();
    await withdrawAlert(site, 3);
    const after = await stat(documentPath());
    expect([after.mode & 0o7777, after.uid, after.gid]).toEqual([0o640, 33, 33]);
    expect((await listAlerts(site)).map(({ id }) => id)).toEqual([alert.id, 7]);
  });

  it('keeps a byte order mark, which the application skips as well', async () => {
    await writeFile(documentPath(), `\uFEFF${HAND_WRITTEN}`);
    expect((await listAlerts(site)).map(({ id }) => id)).toEqual([7, 3]);
    await withdrawAlert(site, 3);
    const bytes = await readFile(documentPath());
    expect([...bytes.subarray(0, 4)]).toEqual([0xef, 0xbb, 0xbf, 0x7b]);
    expect((await listAlerts(site)).map(({ id }) => id)).toEqual([7]);
  });

  it('refuses to rewrite a document with bytes that are not UTF-8, and leaves them', async () => {
    const latin1 = Buffer.from(HAND_WRITTEN.replace('Eau coup\\u00e9e', 'Eau coupée'), 'latin1');
    await writeFile(documentPath(), latin1);
    const refusal = new AlertInputError(
      'app/alerts.json n’est pas en UTF-8 (ligne 5) : il n’est pas réécrit, ces caractères ' +
        'seraient perdus. Enregistrez-le en UTF-8 d’abord.',
    );
    await expect(publish()).rejects.toThrow(refusal);
    await expect(withdrawAlert(site, 3)).rejects.toThrow(refusal);
    expect((await readFile(documentPath())).equals(latin1)).toBe(true);
    // Listing reads it as the application does.
    expect((await listAlerts(site))[0]!.text).toBe('Eau coup\uFFFDe');
  });

  it('refuses to replace a symbolic link, and leaves the link and its target', async () => {
    const shared = join(site, 'partage.json');
    await writeFile(shared, HAND_WRITTEN);
    await symlink('../partage.json', documentPath());
    await expect(publish()).rejects.toThrow(
      new AlertInputError(
        'app/alerts.json est un lien symbolique (vers ../partage.json) : il n’est pas ' +
          'remplacé. Publiez dans le dossier du site qui contient le document lui-même.',
      ),
    );
    await expect(withdrawAlert(site, 3)).rejects.toThrow(/^app\/alerts.json est un lien/);
    expect((await lstat(documentPath())).isSymbolicLink()).toBe(true);
    expect(await readlink(documentPath())).toBe('../partage.json');
    expect(await readFile(shared, 'utf8')).toBe(HAND_WRITTEN);
    expect((await listAlerts(site)).map(({ id }) => id)).toEqual([7, 3]);
  });

  it('refuses to replace a read-only document', async () => {
    await writeFile(documentPath(), HAND_WRITTEN);
    await chmod(documentPath(), 0o444);
    const refusal = new AlertInputError(
      'app/alerts.json est en lecture seule : il n’est pas remplacé. Rendez-le modifiable si la ' +
        'publication doit le changer.',
    );
    await expect(publish()).rejects.toThrow(refusal);
    await expect(withdrawAlert(site, 3)).rejects.toThrow(refusal);
    expect(await readFile(documentPath(), 'utf8')).toBe(HAND_WRITTEN);
    expect((await stat(documentPath())).mode & 0o7777).toBe(0o444);
  });

  it('refuses a document that is no file, without waiting on it', async () => {
    await run('mkfifo', [documentPath()]);
    await expect(publish()).rejects.toThrow(
      new AlertInputError('app/alerts.json n’est pas un fichier ordinaire.'),
    );
    await expect(listAlerts(site)).rejects.toThrow(/n’est pas un fichier ordinaire/);
  });
});

describe('publishing over a lock left by a crash', () => {
  let site: string;
  const lockPath = () => join(site, 'app', '.alerts.json.lock');
  const titles = async () => (await listAlerts(site)).map(({ title }) => title).sort();
  const ROUNDS = 20;

  beforeEach(async () => {
    site = await mkdtemp(join(tmpdir(), 'site-'));
    await mkdir(join(site, 'app'));
  });
  afterEach(() => rm(site, { recursive: true, force: true }));

  it('loses no alert when publishers of one process find it together', async () => {
    const dead = await endedPid();
    for (let round = 0; round < ROUNDS; round += 1) {
      await writeFile(lockPath(), String(dead));
      const batch = [1, 2, 3, 4, 5, 6, 7, 8].map((index) => `Tour ${round}, ${index}`);
      await Promise.all(batch.map((title) => publishAlert(site, { level: 'urgent', title })));
      expect(await titles(), `round ${round}`).toEqual(batch);
      // Withdrawn again, so that the hundred alerts the application reads are never reached.
      for (const { id } of await listAlerts(site)) await withdrawAlert(site, id);
      const left = (await readdir(join(site, 'app'))).filter((name) => name.includes('lock'));
      expect(left, `round ${round}`).toEqual([]);
    }
  }, 120_000);

  it('loses no alert when two processes find it together', async () => {
    const dead = await endedPid();
    const publishers = await Promise.all([startPublisher(site), startPublisher(site)]);
    try {
      const expected: string[] = [];
      for (let round = 0; round < ROUNDS; round += 1) {
        await writeFile(lockPath(), String(dead));
        const batch = publishers.map((_, index) => `Tour ${round}, processus ${index}`);
        const answers = await Promise.all(
          publishers.map((publisher, index) => publisher.publish(batch[index]!)),
        );
        expect(
          answers.every((answer) => answer.startsWith('publiée ')),
          answers.join(),
        ).toBe(true);
        expected.push(...batch);
        expect(await titles(), `round ${round}`).toEqual([...expected].sort());
      }
    } finally {
      await Promise.all(publishers.map((publisher) => publisher.stop()));
    }
  }, 120_000);
});
