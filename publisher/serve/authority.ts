// The local certificate authority behind the publisher's HTTPS: made with openssl on first use,
// kept in the user's data folder, and allowed to certify loopback names only, so that trusting
// it cannot vouch for any real site even if its key leaks.
import { execFile } from 'node:child_process';
import { randomBytes, X509Certificate } from 'node:crypto';
import { chmod, mkdir, mkdtemp, readFile, rename, rm, writeFile } from 'node:fs/promises';
import { homedir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';

const run = promisify(execFile);

/** Where the publisher keeps its authority: `$XDG_DATA_HOME/fr.civora.publisher`. */
export function defaultDataDir(): string {
  const base = process.env.XDG_DATA_HOME || join(homedir(), '.local', 'share');
  return join(base, 'fr.civora.publisher');
}

export interface Credentials {
  /** The authority's certificate, the file a client is told to trust. */
  caPath: string;
  ca: string;
  /** Certificate and key of the loopback server, signed by the authority. */
  cert: string;
  key: string;
}

const FOLDER = 'authority';
const CA = 'ca.pem';
const CA_KEY = 'ca-key.pem';
const SERVER = 'localhost.pem';
const SERVER_KEY = 'localhost-key.pem';
const DAY = 86_400_000;
/** A server certificate this close to its end is issued again. */
const RENEW_BEFORE = 30 * DAY;

const CA_EXTENSIONS = [
  'basicConstraints=critical,CA:TRUE,pathlen:0',
  'keyUsage=critical,keyCertSign,cRLSign',
  'nameConstraints=critical,permitted;DNS:localhost,permitted;IP:127.0.0.0/255.0.0.0,' +
    'permitted;IP:0:0:0:0:0:0:0:1/FFFF:FFFF:FFFF:FFFF:FFFF:FFFF:FFFF:FFFF',
];

const SERVER_EXTENSIONS = `basicConstraints=critical,CA:FALSE
keyUsage=critical,digitalSignature
extendedKeyUsage=serverAuth
subjectAltName=DNS:localhost,IP:127.0.0.1,IP:0:0:0:0:0:0:0:1
`;

const EC_KEY = ['-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes'];

async function openssl(args: string[], cwd: string): Promise<void> {
  try {
    await run('openssl', args, { cwd });
  } catch (error) {
    const detail = (error as { stderr?: string }).stderr?.trim() || (error as Error).message;
    throw new Error(`openssl a échoué : ${detail}`, { cause: error });
  }
}

async function makeAuthority(folder: string): Promise<void> {
  await openssl(
    [
      'req',
      '-x509',
      ...EC_KEY,
      '-keyout',
      CA_KEY,
      '-out',
      CA,
      '-days',
      '3650',
      '-subj',
      '/CN=Civora publisher local authority',
      ...CA_EXTENSIONS.flatMap((extension) => ['-addext', extension]),
    ],
    folder,
  );
}

async function issueServerCertificate(folder: string): Promise<void> {
  await writeFile(join(folder, 'server.ext'), SERVER_EXTENSIONS);
  await openssl(
    [
      'req',
      '-new',
      ...EC_KEY,
      '-keyout',
      SERVER_KEY,
      '-out',
      'server.csr',
      '-subj',
      '/CN=localhost',
    ],
    folder,
  );
  await openssl(
    [
      'x509',
      '-req',
      '-in',
      'server.csr',
      '-CA',
      CA,
      '-CAkey',
      CA_KEY,
      '-set_serial',
      `0x${randomBytes(16).toString('hex')}`,
      '-days',
      '397',
      '-extfile',
      'server.ext',
      '-out',
      SERVER,
    ],
    folder,
  );
  await rm(join(folder, 'server.csr'));
  await rm(join(folder, 'server.ext'));
}

async function readCredentials(folder: string): Promise<Credentials | null> {
  try {
    const [ca, cert, key] = await Promise.all(
      [CA, SERVER, SERVER_KEY].map((name) => readFile(join(folder, name), 'utf8')),
    );
    return { caPath: join(folder, CA), ca: ca!, cert: cert!, key: key! };
  } catch {
    return null;
  }
}

function isFresh(cert: string, now: number): boolean {
  return Date.parse(new X509Certificate(cert).validTo) - now > RENEW_BEFORE;
}

/**
 * The authority and a current server certificate, made on first use. Each is written in a
 * fresh temporary folder and moved into place whole, so that two publishers starting at once
 * never read half a key.
 */
export async function ensureCredentials(
  dataDir: string = defaultDataDir(),
  now: number = Date.now(),
): Promise<Credentials> {
  const folder = join(dataDir, FOLDER);
  const existing = await readCredentials(folder);
  if (existing && isFresh(existing.cert, now)) return existing;
  await mkdir(dataDir, { recursive: true, mode: 0o700 });
  const work = await mkdtemp(join(dataDir, '.authority-'));
  try {
    if (existing) {
      await Promise.all(
        [CA, CA_KEY].map(async (name) =>
          writeFile(join(work, name), await readFile(join(folder, name))),
        ),
      );
    } else {
      await makeAuthority(work);
    }
    await issueServerCertificate(work);
    await Promise.all([CA_KEY, SERVER_KEY].map((name) => chmod(join(work, name), 0o600)));
    await chmod(work, 0o700);
    if (existing) await rm(folder, { recursive: true, force: true });
    try {
      await rename(work, folder);
    } catch (error) {
      // Another publisher moved its own into place first: use that one.
      if (!['ENOTEMPTY', 'EEXIST'].includes((error as NodeJS.ErrnoException).code ?? ''))
        throw error;
    }
  } finally {
    await rm(work, { recursive: true, force: true });
  }
  const made = await readCredentials(folder);
  if (!made) throw new Error(`certificats illisibles dans ${folder}`);
  return made;
}
