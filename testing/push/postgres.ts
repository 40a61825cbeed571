// A private PostgreSQL server for tests and measurements: Debian's PostgreSQL binaries, a
// cluster made in a temporary folder, reached only over a Unix socket in that folder (no port is
// opened), and one empty database per test. When it cannot start, it says why and fails: a test
// of the PostgreSQL store never passes by not running.
import { execFile } from 'node:child_process';
import { existsSync, readdirSync } from 'node:fs';
import { chown, mkdtemp, readFile, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';
import pg from 'pg';

const run = promisify(execFile);
const USER = 'civora';

export interface PostgresServer {
  /** The folder holding the cluster and its socket. */
  folder: string;
  /** Makes an empty database and gives its address (postgresql://civora@/<name>?host=…). */
  database(): Promise<string>;
  stop(): Promise<void>;
}

export interface PostgresOptions {
  /**
   * Keeps PostgreSQL's own guarantees (fsync, synchronous commits) as in production. Tests turn
   * them off: they check behaviour, not what survives a power cut.
   */
  durable?: boolean;
}

/** The newest installed PostgreSQL's binaries. */
function binaries(): string {
  const root = '/usr/lib/postgresql';
  const versions = existsSync(root)
    ? readdirSync(root)
        .filter((name) => existsSync(join(root, name, 'bin', 'initdb')))
        .sort((a, b) => Number(b) - Number(a))
    : [];
  if (!versions.length) {
    throw new Error(
      `PostgreSQL is not installed (no ${root}/<version>/bin/initdb): ` +
        'run scripts/install-system-deps.sh, which installs Debian’s postgresql.',
    );
  }
  return join(root, versions[0]!, 'bin');
}

/** PostgreSQL refuses to run as root: as root, its commands run as the `postgres` user. */
async function asServerUser(
  folder: string,
): Promise<(command: string, args: string[]) => string[]> {
  if (process.getuid?.() !== 0) return (command, args) => [command, ...args];
  const id = async (flag: string) => Number((await run('id', [flag, 'postgres'])).stdout.trim());
  let uid: number;
  let gid: number;
  try {
    [uid, gid] = [await id('-u'), await id('-g')];
  } catch {
    throw new Error('running as root, and there is no postgres user to run PostgreSQL as');
  }
  await chown(folder, uid, gid);
  return (command, args) => ['runuser', '-u', 'postgres', '--', command, ...args];
}

export async function startPostgres(options: PostgresOptions = {}): Promise<PostgresServer> {
  const bin = binaries();
  const folder = await mkdtemp(join(tmpdir(), 'civora-pg-'));
  const data = join(folder, 'data');
  const log = join(folder, 'server.log');
  const command = await asServerUser(folder);
  const exec = async (name: string, args: string[]) => {
    const [file, ...rest] = command(join(bin, name), args);
    return run(file!, rest, { cwd: folder });
  };
  const settings = [
    `-k ${folder}`,
    "-c listen_addresses=''",
    '-c max_connections=200',
    ...(options.durable
      ? []
      : ['-c fsync=off', '-c synchronous_commit=off', '-c full_page_writes=off']),
  ].join(' ');
  try {
    await exec('initdb', [
      '-D',
      data,
      '-A',
      'trust',
      '-U',
      USER,
      '-E',
      'UTF8',
      '--locale=C',
      '--no-sync',
    ]);
    await exec('pg_ctl', ['-D', data, '-o', settings, '-l', log, '-w', '-t', '60', 'start']);
  } catch (error) {
    const text = await readFile(log, 'utf8').catch(() => '');
    await rm(folder, { recursive: true, force: true });
    throw new Error(
      `the test PostgreSQL server did not start: ${(error as Error).message}\n${text}`.trim(),
      { cause: error },
    );
  }

  const address = (name: string) => `postgresql://${USER}@/${name}?host=${folder}`;
  let made = 0;
  return {
    folder,
    async database() {
      made += 1;
      const name = `test_${process.pid}_${made}`;
      const admin = new pg.Client({ connectionString: address('postgres') });
      await admin.connect();
      try {
        await admin.query(`CREATE DATABASE ${name}`);
      } finally {
        await admin.end();
      }
      return address(name);
    },
    async stop() {
      await exec('pg_ctl', ['-D', data, '-m', 'immediate', '-w', 'stop']).catch(() => {});
      await rm(folder, { recursive: true, force: true });
    },
  };
}
