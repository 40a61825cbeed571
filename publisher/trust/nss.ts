// One authority in one NSS certificate database, through Debian's `certutil` (libnss3-tools).
// The authority is known by a fixed nickname, so that removing it takes exactly what was added.
import { execFile } from 'node:child_process';
import { X509Certificate } from 'node:crypto';
import { existsSync } from 'node:fs';
import { mkdir } from 'node:fs/promises';
import { join } from 'node:path';
import { promisify } from 'node:util';

const run = promisify(execFile);

export const NICKNAME = 'Civora publisher local authority';

/** Trusted to certify servers only, not mail or code. */
const TRUST = 'C,,';

class CertutilError extends Error {}

/** certutil is not installed: every store would fail alike. */
export class MissingCertutil extends Error {}

async function certutil(folder: string, args: string[]): Promise<string> {
  // certutil asks on the terminal for the database's password, and asks again forever when
  // there is none to read: the empty password comes from a file, and input is closed.
  const pending = run('certutil', ['-d', `sql:${folder}`, '-f', '/dev/null', ...args], {
    timeout: 60_000,
  });
  pending.child.stdin?.end();
  try {
    return (await pending).stdout;
  } catch (error) {
    const failure = error as NodeJS.ErrnoException & { stderr?: string };
    if (failure.code === 'ENOENT') {
      throw new MissingCertutil(
        'certutil est introuvable : installez le paquet libnss3-tools ' +
          '(sudo apt-get install libnss3-tools).',
      );
    }
    throw new CertutilError(`certutil a échoué : ${failure.stderr?.trim() || failure.message}`);
  }
}

const fingerprint = (pem: string) => new X509Certificate(pem).fingerprint256;

/** The certificates the database holds under the authority's nickname. */
async function named(folder: string): Promise<string[]> {
  let listing: string;
  try {
    listing = await certutil(folder, ['-L', '-n', NICKNAME, '-a']);
  } catch (error) {
    if (error instanceof CertutilError) return [];
    throw error;
  }
  return listing.match(/-----BEGIN CERTIFICATE-----[^-]+-----END CERTIFICATE-----/g) ?? [];
}

async function removeNamed(folder: string, count: number): Promise<void> {
  // One certificate goes per deletion; a database may hold an older authority beside.
  for (let left = count; left > 0; left -= 1) await certutil(folder, ['-D', '-n', NICKNAME]);
}

export const hasDatabase = (folder: string): boolean => existsSync(join(folder, 'cert9.db'));

/** Makes an empty database with no password, as Chromium does at its first start. */
export async function createDatabase(folder: string): Promise<void> {
  await mkdir(folder, { recursive: true, mode: 0o700 });
  await certutil(folder, ['-N', '--empty-password']);
}

/**
 * Adds the authority `caPath` (PEM), trusted for servers; an authority made earlier under the
 * same nickname (the data folder was removed since) is replaced. Gives false when it was there.
 */
export async function addAuthority(folder: string, caPath: string, ca: string): Promise<boolean> {
  const present = await named(folder);
  if (present.some((pem) => fingerprint(pem) === fingerprint(ca))) return false;
  await removeNamed(folder, present.length);
  await certutil(folder, ['-A', '-n', NICKNAME, '-t', TRUST, '-i', caPath]);
  return true;
}

/** Removes what addAuthority added. Gives false when there was nothing to remove. */
export async function removeAuthority(folder: string): Promise<boolean> {
  if (!hasDatabase(folder)) return false;
  const present = await named(folder);
  await removeNamed(folder, present.length);
  return present.length > 0;
}
