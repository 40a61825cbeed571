// @vitest-environment node
import { mkdir, mkdtemp, readdir, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { checkFolder } from './folder';

const DEMO = join(import.meta.dirname, '..', 'demo');

describe('checking a folder', () => {
  let folder: string;
  beforeEach(async () => {
    folder = await mkdtemp(join(tmpdir(), 'check-'));
    await mkdir(join(folder, 'app'));
  });
  afterEach(() => rm(folder, { recursive: true, force: true }));

  it('finds no error in any demo site or registry', async () => {
    const names = await readdir(DEMO);
    expect(names).toHaveLength(4);
    for (const name of names) {
      const result = await checkFolder(join(DEMO, name));
      expect(result.documents.length, name).toBeGreaterThan(0);
      expect(
        result.findings.filter((finding) => finding.severity === 'error'),
        name,
      ).toEqual([]);
    }
  });

  it('reads a file given alone as a registry, as the alert sender takes one', async () => {
    const file = join(folder, 'registre.json');
    const entry = { slug: 'bourg', name: 'Bourg', type: 'commune', site: 'https://bourg.example/' };
    await writeFile(file, JSON.stringify([entry, { ...entry, slug: 'Ville' }]));
    expect(await checkFolder(file)).toEqual({
      target: file,
      documents: [{ document: 'registre.json', passed: [] }],
      findings: [
        {
          document: 'registre.json',
          path: '$[1].slug',
          severity: 'error',
          message:
            'entrée 2 (« Ville ») : identifiant (slug) « Ville » : minuscules, chiffres et ' +
            'tirets simples attendus, l’entrée sera ignorée.',
        },
      ],
    });
  });

  it('reports a document that is not JSON once, and checks the others', async () => {
    await writeFile(join(folder, 'app', 'manifest.json'), '{"name": "Ville", "site_url": ');
    await writeFile(join(folder, 'app', 'alerts.json'), '{"items": [{"id": 1}]}');
    const { findings } = await checkFolder(folder);
    expect(findings.map((finding) => `${finding.document} ${finding.path}`)).toEqual([
      'app/manifest.json $',
      'app/alerts.json $.items[0].title',
    ]);
    expect(findings[0]!.message).toMatch(
      /^JSON illisible \(.+\) : l’application ignorera ce document\.$/,
    );
  });

  it('reads a document as the application does: past a byte order mark, bytes not UTF-8 shown as �', async () => {
    await writeFile(
      join(folder, 'app', 'manifest.json'),
      `\uFEFF${JSON.stringify({ name: 'Ville', site_url: 'https://ville.example/', sections: ['alerts'] })}`,
    );
    const alert = { id: 1, level: 'urgent', start: '2026-12-01T08:00:00Z', end: null };
    const alerts = `{"items": [\n${JSON.stringify({ ...alert, title: 'Coupure' })},\n${JSON.stringify({ ...alert, id: 2, title: 'Marché' })}\n]}\n`;
    await writeFile(join(folder, 'app', 'alerts.json'), Buffer.from(alerts, 'latin1'));
    const now = Date.parse('2026-12-13T12:00:00Z');
    expect((await checkFolder(folder, now)).findings).toEqual([
      {
        document: 'app/alerts.json',
        path: '$',
        severity: 'error',
        message:
          'octets hors UTF-8 à la ligne 3 : l’application les affichera comme « � » ; ' +
          'enregistrez le document en UTF-8.',
      },
    ]);
  });

  it('warns when the manifest lists alerts but the folder has no alerts document', async () => {
    await writeFile(
      join(folder, 'app', 'manifest.json'),
      JSON.stringify({ name: 'Ville', site_url: 'https://ville.example/', sections: ['alerts'] }),
    );
    const { findings } = await checkFolder(folder);
    expect(findings).toEqual([
      {
        document: 'app/alerts.json',
        path: '$',
        severity: 'warning',
        message:
          'document absent alors que le manifeste liste la rubrique alerts : aucune alerte ne ' +
          'sera affichée.',
      },
    ]);
  });

  it('is an error when the folder holds neither a site nor a registry', async () => {
    const { findings } = await checkFolder(folder);
    expect(findings.map((finding) => [finding.severity, finding.message])).toEqual([
      ['error', 'ni app/manifest.json ni app/registry.json dans ce dossier.'],
    ]);
  });
});
