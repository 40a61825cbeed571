// @vitest-environment node
// `civora-publish trust` and `untrust` on real NSS databases made by certutil, under a home of the
// test's own: Chromium's (missing at first) and fake Firefox profiles.
import { execFile } from 'node:child_process';
import { X509Certificate } from 'node:crypto';
import { existsSync } from 'node:fs';
import { mkdir, mkdtemp, readFile, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { main } from '../cli';

const run = promisify(execFile);
const NICKNAME = 'Civora publisher local authority';

let root: string;
let home: string;
let printed: string[];

beforeEach(async () => {
  root = await mkdtemp(join(tmpdir(), 'publisher-trust-'));
  home = join(root, 'home');
  await mkdir(home);
  vi.stubEnv('HOME', home);
  vi.stubEnv('XDG_DATA_HOME', join(root, 'data'));
  printed = [];
  vi.spyOn(console, 'log').mockImplementation((text: string) => void printed.push(text));
});

afterEach(async () => {
  vi.restoreAllMocks();
  vi.unstubAllEnvs();
  await rm(root, { recursive: true, force: true });
});

const chromium = () => join(home, '.pki', 'nssdb');
const caPath = (dataDir = join(root, 'data', 'fr.civora.publisher')) =>
  join(dataDir, 'authority', 'ca.pem');

async function certutil(folder: string, args: string[]): Promise<string> {
  return (await run('certutil', ['-d', `sql:${folder}`, ...args])).stdout;
}

/** A Firefox profile as Firefox leaves it: a database with no password. */
async function firefoxProfile(base: string, name: string): Promise<string> {
  const folder = join(home, base, name);
  await mkdir(folder, { recursive: true });
  await certutil(folder, ['-N', '--empty-password']);
  return folder;
}

/** Fingerprints of the certificates a database holds under the authority's nickname. */
async function authorities(folder: string): Promise<string[]> {
  const listing = await certutil(folder, ['-L', '-n', NICKNAME, '-a']).catch(() => '');
  return (listing.match(/-----BEGIN CERTIFICATE-----[^-]+-----END CERTIFICATE-----/g) ?? []).map(
    (pem) => new X509Certificate(pem).fingerprint256,
  );
}

async function ownAuthority(dataDir?: string): Promise<string> {
  return new X509Certificate(await readFile(caPath(dataDir))).fingerprint256;
}

/** The nickname and trust flags of every certificate in a database. */
async function listing(folder: string): Promise<string[]> {
  return (await certutil(folder, ['-L']))
    .split('\n')
    .slice(4)
    .map((line) => line.trim().replace(/\s{2,}/g, ' | '))
    .filter(Boolean);
}

describe('civora-publish trust and untrust', () => {
  it('adds the authority to Chromium’s new store and every Firefox profile, once, then removes it', async () => {
    const firefox = await firefoxProfile('.mozilla/firefox', 'k3x9.default-release');
    const snap = await firefoxProfile('snap/firefox/common/.mozilla/firefox', 'a1b2.default');
    // A folder that is no profile (no database) is left as it is.
    await mkdir(join(home, '.mozilla/firefox', 'Crash Reports'));

    expect(await main(['trust'])).toBe(0);
    expect(printed.join('\n')).toBe(
      [
        `Autorité de certification locale ${caPath()}`,
        `  ajoutée à Chromium : ${chromium()}`,
        `  ajoutée à Firefox (profil k3x9.default-release) : ${firefox}`,
        `  ajoutée à Firefox (profil a1b2.default) : ${snap}`,
        'Redémarrez les navigateurs ouverts pour qu’ils la prennent en compte.',
      ].join('\n'),
    );
    const own = await ownAuthority();
    for (const store of [chromium(), firefox, snap]) {
      expect(await authorities(store)).toEqual([own]);
      // Trusted to certify servers, and for nothing else.
      expect(await listing(store)).toEqual([`${NICKNAME} | C,,`]);
    }
    expect(existsSync(join(home, '.mozilla/firefox', 'Crash Reports', 'cert9.db'))).toBe(false);

    printed = [];
    expect(await main(['trust'])).toBe(0);
    expect(printed.join('\n')).toBe(
      [
        `Autorité de certification locale ${caPath()}`,
        `  déjà présente dans Chromium : ${chromium()}`,
        `  déjà présente dans Firefox (profil k3x9.default-release) : ${firefox}`,
        `  déjà présente dans Firefox (profil a1b2.default) : ${snap}`,
      ].join('\n'),
    );
    for (const store of [chromium(), firefox, snap])
      expect(await authorities(store)).toEqual([own]);

    printed = [];
    expect(await main(['untrust'])).toBe(0);
    expect(printed.slice(1)).toEqual([
      `  retirée de Chromium : ${chromium()}`,
      `  retirée de Firefox (profil k3x9.default-release) : ${firefox}`,
      `  retirée de Firefox (profil a1b2.default) : ${snap}`,
    ]);
    for (const store of [chromium(), firefox, snap]) expect(await listing(store)).toEqual([]);

    printed = [];
    expect(await main(['untrust'])).toBe(0);
    expect(printed.slice(1)).toEqual([
      `  absente de Chromium : ${chromium()}`,
      `  absente de Firefox (profil k3x9.default-release) : ${firefox}`,
      `  absente de Firefox (profil a1b2.default) : ${snap}`,
    ]);
  }, 120_000);

  it('leaves the other certificates of a store alone, and replaces an authority made earlier', async () => {
    const firefox = await firefoxProfile('.mozilla/firefox', 'k3x9.default-release');
    // A certificate the user added for some other purpose.
    await run(
      'openssl',
      [
        'req',
        '-x509',
        '-newkey',
        'ec',
        '-pkeyopt',
        'ec_paramgen_curve:prime256v1',
        '-nodes',
      ].concat(
        ['-keyout', join(root, 'other-key.pem'), '-out', join(root, 'other.pem')],
        ['-days', '30', '-subj', '/CN=Intranet de la mairie'],
      ),
    );
    await certutil(firefox, ['-A', '-n', 'Intranet', '-t', 'C,,', '-i', join(root, 'other.pem')]);

    expect(await main(['trust', '--data-dir', join(root, 'old')])).toBe(0);
    // The data folder was lost since: the publisher made a new authority, with the same name.
    expect(await main(['trust'])).toBe(0);
    expect(printed).toContain(`  ajoutée à Firefox (profil k3x9.default-release) : ${firefox}`);
    expect(await ownAuthority()).not.toBe(await ownAuthority(join(root, 'old')));
    expect(await authorities(firefox)).toEqual([await ownAuthority()]);
    expect(await authorities(chromium())).toEqual([await ownAuthority()]);

    expect(await main(['untrust'])).toBe(0);
    expect(await listing(firefox)).toEqual(['Intranet | C,,']);
  }, 120_000);

  it('explains itself', async () => {
    for (const command of ['trust', 'untrust']) {
      printed = [];
      expect(await main([command, '--help'])).toBe(0);
      expect(printed.join('\n')).toMatch(new RegExp(`^civora-publish ${command} `));
    }
    printed = [];
    await main(['--help']);
    expect(printed.join('\n')).toContain(
      '  trust                             fait accepter l’autorité locale par Chromium et Firefox',
    );
  });
});
