// @vitest-environment node
// The command line as webmasters run it: the built bin in a process of its own (the tests'
// global setup builds it from these sources), judged by its exit status and what it prints on
// its standard output and error.
import { execFile } from 'node:child_process';
import {
  copyFile,
  cp,
  mkdir,
  mkdtemp,
  readdir,
  readFile,
  rm,
  stat,
  writeFile,
} from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { basename, join } from 'node:path';
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { makeReceiverKeys } from '../testing/push/messageEncryption';
import { startPostgres, type PostgresServer } from '../testing/push/postgres';
import { send } from '../testing/publisher/rawRequest';
import { startKit } from '../testing/publisher/runningKit';

const KIT = import.meta.dirname;
const BIN = join(KIT, 'bin', 'civora-publish.js');
const DEMO = join(KIT, 'demo');

interface Outcome {
  status: number | null;
  stdout: string;
  stderr: string;
}

/** Runs the bin at `bin` with `args`; a failing status is an outcome like any other. */
function runBin(bin: string, args: string[]): Promise<Outcome> {
  return new Promise((resolve) => {
    execFile(
      process.execPath,
      [bin, ...args],
      { env: { ...process.env, TZ: 'Europe/Paris' } },
      (error, stdout, stderr) => {
        const status = error ? (typeof error.code === 'number' ? error.code : null) : 0;
        resolve({ status, stdout, stderr });
      },
    );
  });
}

const civoraPublish = (...args: string[]) => runBin(BIN, args);
// Each case starts a Node process: seconds on a loaded machine.
const PROCESSES = { timeout: 60_000 };

let root: string;
/** A copy of a demo site that holds two alerts, ids 2 and 1. */
let site: string;
const alertsDocument = () => join(site, 'app', 'alerts.json');

beforeAll(async () => {
  root = await mkdtemp(join(tmpdir(), 'civora-publish-cli-'));
});
afterAll(() => rm(root, { recursive: true, force: true }));
beforeEach(async () => {
  site = await mkdtemp(join(root, 'site-'));
  await cp(join(DEMO, 'saint-aubin-d-orsanne'), site, { recursive: true });
});

const USAGE = {
  main: 'civora-publish : publier les documents qu’une collectivité met à disposition de l’application.',
  check: 'civora-publish check <dossier | adresse https> [--json] [--ca <fichier>]',
  alert: 'civora-publish alert publish|withdraw|list <dossier> …',
  serve: 'civora-publish serve <dossier> [--first-port <port>] [--data-dir <dossier>]',
  push: 'civora-publish push key|serve|worker …',
  trust: 'civora-publish trust [--data-dir <dossier>] [--json]',
  untrust: 'civora-publish untrust [--json]',
};

describe('civora-publish --help', PROCESSES, () => {
  const cases: [string[], string][] = [
    [[], USAGE.main],
    [['--help'], USAGE.main],
    [['-h'], USAGE.main],
    [['help'], USAGE.main],
    [['check', '--help'], USAGE.check],
    [['alert', '--help'], USAGE.alert],
    [['alert'], USAGE.alert],
    [['alert', 'publish', '--help'], USAGE.alert],
    [['serve', '--help'], USAGE.serve],
    [['push'], USAGE.push],
    [['push', 'key', '--help'], USAGE.push],
    [['push', 'serve', '--help'], USAGE.push],
    [['push', 'worker', '--help'], USAGE.push],
    [['trust', '--help'], USAGE.trust],
    [['untrust', '-h'], USAGE.untrust],
  ];

  it('prints each command’s usage on the standard output and exits with 0', async () => {
    const outcomes = await Promise.all(cases.map(([args]) => civoraPublish(...args)));
    expect(
      outcomes.map(({ status, stdout, stderr }) => ({
        status,
        usage: stdout.split('\n')[0],
        stderr,
      })),
    ).toEqual(cases.map(([, usage]) => ({ status: 0, usage, stderr: '' })));
    // The overview names every command.
    for (const command of [
      'check',
      'alert publish',
      'alert withdraw',
      'alert list',
      'serve',
      'push serve',
    ]) {
      expect(outcomes[0]!.stdout).toContain(`\n  ${command} <dossier`);
    }
    expect(outcomes[0]!.stdout).toMatch(/\n {2}push key {2,}/);
    expect(outcomes[0]!.stdout).toMatch(/\n {2}push worker --database … {2,}/);
    expect(outcomes[0]!.stdout).toMatch(/\n {2}trust {2,}.*\n {2}untrust {2,}/);
  });
});

describe('a command used wrongly', PROCESSES, () => {
  it('exits with 2, and says why on the standard error followed by the usage', async () => {
    const cases: [string[], string, string][] = [
      [['publier'], 'commande inconnue : publier.', USAGE.main],
      [['check'], 'check attend un dossier ou une adresse.', USAGE.check],
      [['check', '--verbose', DEMO], "Unknown option '--verbose'", USAGE.check],
      [['alert', 'retirer', site], 'action inconnue : retirer.', USAGE.alert],
      [['alert', 'publish'], 'indiquez le dossier du site.', USAGE.alert],
      [
        ['alert', 'withdraw', site, 'deux'],
        'indiquez l’identifiant de l’alerte à retirer.',
        USAGE.alert,
      ],
      [
        ['serve', DEMO, '--first-port', '70000'],
        '--first-port attend un numéro de port.',
        USAGE.serve,
      ],
      [['push', 'envoyer'], 'action inconnue : envoyer.', USAGE.push],
      [['push', 'key', DEMO], 'push key n’attend que --data-dir.', USAGE.push],
      [
        ['push', 'serve', '--listen', '127.0.0.1:8090'],
        'indiquez le dossier des sites ou --registry.',
        USAGE.push,
      ],
      [
        ['push', 'serve', '--registry', 'registre.json', '--listen', '127.0.0.1:8090'],
        'sans dossier de sites, indiquez --contact mailto:… ou https:….',
        USAGE.push,
      ],
      [
        ['push', 'serve', DEMO, '--listen', '127.0.0.1:0', '--read-interval', '5'],
        '--read-interval : l’intervalle de lecture doit être un nombre entier de secondes entre 10 et 3600, pas « 5 ».',
        USAGE.push,
      ],
      [
        ['push', 'serve', DEMO],
        '--listen attend une adresse et un port, par exemple 127.0.0.1:8090.',
        USAGE.push,
      ],
      [
        ['push', 'serve', DEMO, '--listen', '8090'],
        '--listen attend une adresse et un port, par exemple 127.0.0.1:8090.',
        USAGE.push,
      ],
      [['push', 'worker'], 'push worker attend --database postgresql://….', USAGE.push],
      [
        ['push', 'worker', '--database', 'postgresql://civora@/civora', DEMO],
        'push worker n’attend que --database, --listen, --data-dir, --contact et --read-interval.',
        USAGE.push,
      ],
      [
        ['push', 'serve', DEMO, '--listen', '127.0.0.1:0', '--database', 'mysql://civora@db/x'],
        '--database attend une adresse postgresql://….',
        USAGE.push,
      ],
      [
        ['serve', DEMO, '--database', '/var/lib/civora.sqlite'],
        '--database attend une adresse postgresql://….',
        USAGE.serve,
      ],
      [['trust', 'chromium'], 'trust n’attend aucun argument.', USAGE.trust],
      [['untrust', '--data-dir', root], "Unknown option '--data-dir'", USAGE.untrust],
    ];
    const outcomes = await Promise.all(cases.map(([args]) => civoraPublish(...args)));
    outcomes.forEach(({ status, stdout, stderr }, index) => {
      const [args, reason, usage] = cases[index]!;
      expect({ args, status, stdout }).toEqual({ args, status: 2, stdout: '' });
      const [said, blank, usageLine] = stderr.split('\n');
      expect(said).toMatch(/^civora-publish : /);
      expect(said).toContain(reason);
      expect([blank, usageLine]).toEqual(['', usage]);
    });
  });

  it('says that the kit is not built, rather than failing on a missing module', async () => {
    const bare = join(root, 'unbuilt', 'bin', 'civora-publish.js');
    await mkdir(join(root, 'unbuilt', 'bin'), { recursive: true });
    await copyFile(BIN, bare);
    expect(await runBin(bare, ['--help'])).toEqual({
      status: 1,
      stdout: '',
      stderr:
        'civora-publish : le kit n’est pas construit ; lancez « npm run build -w @civora/publisher » ' +
        'à la racine du dépôt.\n',
    });
  });
});

describe('civora-publish check', PROCESSES, () => {
  let broken: string;

  beforeAll(async () => {
    // A site whose manifest lacks its name, which the application refuses whole.
    broken = join(root, 'broken');
    await cp(join(DEMO, 'montclar-sur-orsanne'), broken, { recursive: true });
    const manifest = join(broken, 'app', 'manifest.json');
    const { name: _, ...unnamed } = JSON.parse(await readFile(manifest, 'utf8')) as {
      name: string;
    };
    await writeFile(manifest, JSON.stringify(unnamed));
  });

  it('exits with 0 on a folder without error, and with 1 on one with an error', async () => {
    const good = join(DEMO, 'montclar-sur-orsanne');
    const [goodText, goodJson, badText, badJson] = await Promise.all([
      civoraPublish('check', good),
      civoraPublish('check', good, '--json'),
      civoraPublish('check', broken),
      civoraPublish('check', broken, '--json'),
    ]);

    expect(goodText).toEqual({
      status: 0,
      stdout:
        `Vérification de ${good}\n  app/manifest.json\n  app/alerts.json\n` +
        'Bilan : aucune erreur, aucun avertissement.\n',
      stderr: '',
    });
    expect(goodJson).toMatchObject({ status: 0, stderr: '' });
    expect(JSON.parse(goodJson.stdout)).toMatchObject({
      target: good,
      findings: [],
      errors: 0,
      warnings: 0,
    });

    const missingName =
      'nom (name) absent : texte non vide attendu, l’application refusera la collectivité entière.';
    expect(badText).toMatchObject({ status: 1, stderr: '' });
    expect(badText.stdout).toContain(
      `erreur    app/manifest.json $.name\n          ${missingName}\n` +
        'Bilan : 1 erreur, aucun avertissement.\n',
    );
    expect(badJson).toMatchObject({ status: 1, stderr: '' });
    expect(JSON.parse(badJson.stdout)).toMatchObject({
      target: broken,
      findings: [
        { document: 'app/manifest.json', path: '$.name', severity: 'error', message: missingName },
      ],
      errors: 1,
      warnings: 0,
    });
  });
});

describe('civora-publish alert', PROCESSES, () => {
  it('publishes an alert first, lists it, and withdraws it back to the document as it was', async () => {
    const before = await readFile(alertsDocument(), 'utf8');
    const published = await civoraPublish(
      'alert',
      'publish',
      site,
      '--level',
      'information',
      '--title',
      'Marché de Noël',
      '--text',
      'Place de la mairie.',
      '--end',
      '2099-12-24T18:00+01:00',
      '--json',
    );
    expect(published).toMatchObject({ status: 0, stderr: '' });
    expect(JSON.parse(published.stdout)).toMatchObject({
      id: 3,
      title: 'Marché de Noël',
      text: 'Place de la mairie.',
      level: 'information',
      end: '2099-12-24T17:00:00.000Z',
    });
    const items = (text: string) => (JSON.parse(text) as { items: { id: number }[] }).items;
    const after = items(await readFile(alertsDocument(), 'utf8'));
    expect(after.map(({ id }) => id)).toEqual([3, 2, 1]);
    expect(after.slice(1)).toEqual(items(before));

    expect(await civoraPublish('alert', 'list', site)).toEqual({
      status: 0,
      stdout:
        '3  [information] Marché de Noël, jusqu’au 24 décembre 2099 à 18:00\n' +
        "2  [urgent] Coupure d'eau rue des Tanneurs\n" +
        "1  [important] Vigilance crue de l'Orsanne\n",
      stderr: '',
    });
    const listed = await civoraPublish('alert', 'list', site, '--json');
    expect(JSON.parse(listed.stdout)).toMatchObject([{ id: 3 }, { id: 2 }, { id: 1 }]);

    expect(await civoraPublish('alert', 'withdraw', site, '3')).toEqual({
      status: 0,
      stdout: 'Alerte 3 retirée.\n',
      stderr: '',
    });
    expect(await readFile(alertsDocument(), 'utf8')).toBe(before);
    expect(await civoraPublish('alert', 'list', site)).toMatchObject({
      status: 0,
      stdout:
        "2  [urgent] Coupure d'eau rue des Tanneurs\n1  [important] Vigilance crue de l'Orsanne\n",
    });
  });

  it('exits with 1 and one line on the standard error when it refuses, changing nothing', async () => {
    const before = await readFile(alertsDocument(), 'utf8');
    const mistyped = `${site}-mistyped`;
    const cases: [string[], string][] = [
      [
        ['publish', site, '--level', 'rouge', '--title', 'Crue'],
        'Niveau « rouge » inconnu : choisissez urgent, important ou information.',
      ],
      [
        ['publish', site, '--level', 'urgent', '--title', 'Crue', '--end', '01/12/2027'],
        'Fin « 01/12/2027 » illisible : écrivez la date et l’heure sous la forme ' +
          'AAAA-MM-JJTHH:MM, par exemple 2026-12-24T18:00.',
      ],
      [['withdraw', site, '9'], 'Aucune alerte n’a l’identifiant 9.'],
      // Read as a number it would be 9007199254740992, another alert's id.
      [
        ['withdraw', site, '9007199254740993'],
        'Identifiant 9007199254740993 hors limites : un identifiant d’alerte va de ' +
          '-9007199254740991 à 9007199254740991.',
      ],
      [
        ['publish', mistyped, '--level', 'urgent', '--title', 'Crue'],
        `Pas de dossier app/ dans ${mistyped} : est-ce bien le dossier du site ?`,
      ],
      [
        ['list', mistyped],
        `Pas de dossier app/ dans ${mistyped} : est-ce bien le dossier du site ?`,
      ],
    ];
    for (const [args, message] of cases) {
      expect({ args, ...(await civoraPublish('alert', ...args)) }).toEqual({
        args,
        status: 1,
        stdout: '',
        stderr: `civora-publish : ${message}\n`,
      });
    }
    expect(await readFile(alertsDocument(), 'utf8')).toBe(before);
  });
});

describe('texts of documents printed to a terminal', PROCESSES, () => {
  it('shows their control characters and direction overrides as escapes', async () => {
    const item = { id: 1, text: '', start: '2026-12-13T18:00:00Z', end: null };
    await writeFile(
      alertsDocument(),
      JSON.stringify({
        items: [
          // Clears the screen and renames the window; then a C1 CSI, and a right-to-left override.
          {
            ...item,
            level: 'urgent',
            title: '\u001b[2J\u001b]0;pwned\u0007Orage\u009b31m\u202efin',
          },
          { ...item, id: 2, level: '\u001b[32murgent', title: 'Crue' },
        ],
      }),
    );
    const [list, listJson, checked] = [
      await civoraPublish('alert', 'list', site),
      await civoraPublish('alert', 'list', site, '--json'),
      await civoraPublish('check', site),
    ];
    expect(list).toEqual({
      status: 0,
      stdout: '1  [urgent] \\u001b[2J\\u001b]0;pwned\\u0007Orage\\u009b31m\\u202efin\n',
      stderr: '',
    });
    expect(listJson.stdout).not.toMatch(/[\u009b\u202e]/);
    expect(JSON.parse(listJson.stdout)).toMatchObject([
      { title: '\u001b[2J\u001b]0;pwned\u0007Orage\u009b31m\u202efin' },
    ]);
    expect(checked.stdout).toContain(
      'alerte 2 : niveau (level) « \\u001b[32murgent » : valeur inconnue',
    );
    // eslint-disable-next-line no-control-regex -- none may be left
    expect(checked.stdout).not.toMatch(/[\u0000-\u0009\u000b-\u001f\u007f-\u009f\u202a-\u202e]/);
  });
});

describe('civora-publish serve', PROCESSES, () => {
  it('answers the back office’s page from the built kit, and ends with 0 on SIGTERM', async () => {
    const server = await startKit<{ backOffice: string; ca: string }>([
      'serve',
      site,
      '--data-dir',
      join(root, 'data'),
      '--json',
    ]);
    try {
      const { backOffice } = server.state;
      const ca = await readFile(server.state.ca, 'utf8');
      const office = new URL(backOffice).origin;
      const page = await send(office, '/', { ca });
      expect(page.status).toBe(200);
      expect(page.body).toContain(
        '<title>Alertes de la collectivité – espace de publication</title>',
      );
      expect(await send(office, '/backOffice.js', { ca })).toMatchObject({ status: 200 });
    } finally {
      expect(await server.stop()).toBe(0);
    }
  });
});

describe('civora-publish push', PROCESSES, () => {
  const manifestFile = () => join(site, 'app', 'manifest.json');
  const keyWarning =
    'attention app/manifest.json $.push.public_key\n' +
    '          clé différente de celle de l’expéditeur d’alertes (civora-publish push key) : les ' +
    'navigateurs abonnés avec cette clé refuseront ses notifications.\n';

  it('prints one key per data folder, kept private, which check expects in the manifest', async () => {
    const data = join(root, 'push-key');
    const checked = await civoraPublish('check', site, '--data-dir', data);
    // Without a key yet there is nothing to compare with.
    expect(checked.stdout).not.toContain('push.public_key');
    const [first, again] = [
      await civoraPublish('push', 'key', '--data-dir', data),
      await civoraPublish('push', 'key', '--data-dir', data),
    ];
    expect(first).toEqual({
      status: 0,
      stdout: expect.stringMatching(/^[\w-]{87}\n$/),
      stderr: '',
    });
    expect(again).toEqual(first);
    expect((await stat(join(data, 'push', 'vapid.json'))).mode & 0o777).toBe(0o600);

    const warned = await civoraPublish('check', site, '--data-dir', data);
    expect(warned).toMatchObject({ status: 0, stderr: '' });
    expect(warned.stdout).toContain(keyWarning);
    const manifest = JSON.parse(await readFile(manifestFile(), 'utf8'));
    manifest.push.public_key = first.stdout.trim();
    await writeFile(manifestFile(), JSON.stringify(manifest));
    expect((await civoraPublish('check', site, '--data-dir', data)).stdout).toContain(
      'Bilan : aucune erreur',
    );
    expect((await civoraPublish('check', site, '--data-dir', data)).stdout).not.toContain(
      'push.public_key',
    );
  });

  it('watches a registry without a folder, refusing its sites on loopback, and stops at start when the registry cannot be read', async () => {
    const data = join(root, 'push-registry');
    const missing = join(root, 'registre-absent.json');
    const unreadable = await civoraPublish(
      ...['push', 'serve', '--registry', missing, '--contact', 'mailto:a@civora.example'],
      ...['--listen', '127.0.0.1:0', '--data-dir', data],
    );
    expect(unreadable.status).toBe(1);
    expect(unreadable.stderr).toContain(`civora-publish : ${missing} : ENOENT`);
    const empty = join(root, 'registre-vide.json');
    await writeFile(empty, '[]');
    expect(
      await civoraPublish(
        ...['push', 'serve', '--registry', empty, '--contact', 'mailto:a@civora.example'],
        ...['--listen', '127.0.0.1:0', '--data-dir', data],
      ),
    ).toMatchObject({
      status: 1,
      stderr: `civora-publish : ${empty} : le registre ne liste aucune collectivité.\n`,
    });

    const registry = join(root, 'registre-local.json');
    await writeFile(
      registry,
      JSON.stringify([
        { slug: 'locale', name: 'Locale', type: 'commune', site: 'https://127.0.0.1:8443/' },
      ]),
    );
    const server = await startKit<{ listen: string; sites: Record<string, unknown> }>([
      ...['push', 'serve', '--registry', registry, '--contact', 'mailto:a@civora.example'],
      ...['--listen', '127.0.0.1:0', '--data-dir', data, '--json'],
    ]);
    try {
      expect(server.state.sites).toEqual({});
      await expect
        .poll(() => server.stderr(), { timeout: 30_000 })
        .toContain('civora-publish : locale : alertes illisibles, nouvel essai plus tard');
      const metrics = (await send(server.state.listen, '/metriques')).body;
      expect(metrics.split('\n')).toContain('civora_document_failures_total{site="locale"} 1');
      expect((await send(server.state.listen, '/sante')).status).toBe(200);
    } finally {
      expect(await server.stop()).toBe(0);
    }
  });

  it('serves the subscription addresses over HTTP, refusing endpoints on loopback and IP literals', async () => {
    const data = join(root, 'push-serve');
    const server = await startKit<{
      listen: string;
      publicKey: string;
      sites: Record<string, { subscribe: string; unsubscribe: string }>;
    }>(['push', 'serve', site, '--listen', '127.0.0.1:0', '--data-dir', data, '--json']);
    try {
      const { listen, publicKey, sites } = server.state;
      const key = basename(site);
      expect(listen).toMatch(/^http:\/\/127\.0\.0\.1:\d+$/);
      expect(sites).toEqual({
        [key]: {
          subscribe: 'https://www.saint-aubin-dorsanne.example/app/push/abonnement',
          unsubscribe: 'https://www.saint-aubin-dorsanne.example/app/push/desabonnement',
        },
      });
      expect((await civoraPublish('push', 'key', '--data-dir', data)).stdout).toBe(
        `${publicKey}\n`,
      );
      // The demo's manifest names a key of its own.
      expect(server.stderr()).toContain(
        `le manifeste de ${key} ne nomme pas la clé de l’expéditeur`,
      );

      const keys = makeReceiverKeys();
      const body = (endpoint: string) =>
        JSON.stringify({
          endpoint,
          keys: {
            p256dh: keys.publicKey.toString('base64url'),
            auth: keys.authSecret.toString('base64url'),
          },
        });
      // As the authority's web server forwards it.
      const post = (path: string, text: string) =>
        send(listen, path, {
          method: 'POST',
          headers: { 'Content-Type': 'application/json', Host: 'www.saint-aubin-dorsanne.example' },
          body: text,
        });
      const literal = await post('/app/push/abonnement', body('https://127.0.0.1:8443/push/1'));
      expect([literal.status, JSON.parse(literal.body)]).toEqual([
        422,
        {
          error:
            'L’adresse « endpoint » doit nommer son service de notification, pas une adresse IP.',
        },
      ]);
      const loopback = await post('/app/push/abonnement', body('https://localhost:8443/push/1'));
      expect([loopback.status, JSON.parse(loopback.body)]).toEqual([
        422,
        { error: 'L’adresse « endpoint » mène à un réseau privé ou local : elle est refusée.' },
      ]);
      expect(
        (
          await post(
            '/app/push/desabonnement',
            JSON.stringify({ endpoint: 'https://push.example/1' }),
          )
        ).status,
      ).toBe(204);
      const preflight = await send(listen, '/app/push/abonnement', {
        method: 'OPTIONS',
        headers: { Origin: 'https://civora.localhost', 'Access-Control-Request-Method': 'POST' },
      });
      expect([preflight.status, preflight.headers['access-control-allow-origin']]).toEqual([
        204,
        '*',
      ]);
      // The documents are the web server's: nothing else is answered here.
      expect((await send(listen, '/app/manifest.json')).status).toBe(404);
    } finally {
      expect(await server.stop()).toBe(0);
    }
  });

  describe('with a PostgreSQL database', () => {
    let postgres: PostgresServer;
    beforeAll(async () => {
      postgres = await startPostgres();
    }, 60_000);
    afterAll(() => postgres?.stop());

    it('keeps the subscriptions there, and workers joining it never show its password', async () => {
      const data = join(root, 'push-database');
      const database = `${(await postgres.database()).replace('civora@', 'civora:s3cret@')}&password=s3cret`;
      const server = await startKit<{ listen: string }>([
        'push',
        'serve',
        site,
        '--listen',
        '127.0.0.1:0',
        '--data-dir',
        data,
        '--database',
        database,
        '--json',
      ]);
      try {
        // The key stays in the data folder; nothing else is kept there.
        expect(await readdir(join(data, 'push'))).not.toContain('store.sqlite');
        const elsewhere = join(root, 'push-worker');
        const workerArgs = ['push', 'worker', '--database', database, '--data-dir', elsewhere];
        await mkdir(join(elsewhere, 'push'), { recursive: true });
        // A worker without the sender's key pair, then with another one, is refused.
        const keyless = await civoraPublish(...workerArgs);
        expect(keyless.status).toBe(1);
        expect(keyless.stderr).toContain(`aucune clé d’expéditeur dans ${elsewhere}`);
        await civoraPublish('push', 'key', '--data-dir', elsewhere);
        const otherKey = await civoraPublish(...workerArgs);
        expect(otherKey.status).toBe(1);
        expect(otherKey.stderr).toContain('donnez-lui le fichier push/vapid.json');

        await copyFile(join(data, 'push', 'vapid.json'), join(elsewhere, 'push', 'vapid.json'));
        const worker = await startKit<{ worker: string; database: string }>([
          ...workerArgs,
          '--json',
        ]);
        expect(await worker.stop()).toBe(0);
        expect(worker.state.database).toMatch(/^postgresql:\/\/civora:\*\*\*@\/test_/);
        for (const said of [JSON.stringify(worker.state), worker.stderr(), server.stderr()]) {
          expect(said).not.toContain('s3cret');
        }
      } finally {
        expect(await server.stop()).toBe(0);
      }
    });
  });
});
