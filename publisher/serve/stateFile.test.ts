// @vitest-environment node
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { chmod, cp, mkdir, mkdtemp, readdir, readFile, rm, stat } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { ensureCredentials } from './authority';
import { writeStateFile } from './stateFile';

const PUBLISHER = join(import.meta.dirname, '..');
const mode = async (path: string) => (await stat(path)).mode & 0o777;

let root: string;

beforeAll(async () => {
  root = await mkdtemp(join(tmpdir(), 'state-file-'));
});

afterAll(async () => {
  await rm(root, { recursive: true, force: true });
});

describe('the serve command’s state file', () => {
  it('keeps the back office token from other users', async () => {
    await cp(join(PUBLISHER, 'demo', 'montclar-sur-orsanne'), join(root, 'sites', 'montclar'), {
      recursive: true,
    });
    const folder = join(root, 'run');
    await mkdir(folder);
    await chmod(folder, 0o755);
    const state = join(folder, 'state.json');
    // The usual umask, under which a file made with the default mode is readable by everyone.
    const child = spawn(
      'sh',
      [
        '-c',
        'umask 022; exec node "$@"',
        'sh',
        join(PUBLISHER, 'bin', 'civora-publish.js'),
        'serve',
        join(root, 'sites'),
        '--data-dir',
        join(root, 'data'),
        '--state-file',
        state,
        '--json',
      ],
      { stdio: ['ignore', 'pipe', 'inherit'] },
    );
    const exited = once(child, 'exit');
    try {
      // The JSON line comes once the state file is written.
      const line = await Promise.race([
        once(createInterface({ input: child.stdout }), 'line').then(([text]) => text as string),
        exited.then(([code]) => Promise.reject(new Error(`serve ended with ${code}`))),
      ]);
      const printed = JSON.parse(line) as { backOffice: string };
      expect(printed.backOffice).toMatch(/#jeton=/);
      expect(JSON.parse(await readFile(state, 'utf8'))).toMatchObject({
        backOffice: printed.backOffice,
      });
      expect(await mode(state)).toBe(0o600);
      expect(await mode(folder)).toBe(0o755);
      expect(await readdir(folder)).toEqual(['state.json']);
    } finally {
      child.kill('SIGTERM');
      await exited;
    }
    await expect(stat(state)).rejects.toMatchObject({ code: 'ENOENT' });
  }, 60_000);

  it('makes the folders it needs private, and replaces the state whole', async () => {
    const state = {
      registry: null,
      sites: {},
      origins: {},
      backOffice: 'https://localhost:4000/#jeton=secret',
      ca: '/ca.pem',
      pushKey: null,
      pid: 1,
    };
    const path = join(root, 'new', 'publisher', 'state.json');
    await writeStateFile(path, state);
    await writeStateFile(path, { ...state, pid: 2 });
    expect(await mode(join(root, 'new'))).toBe(0o700);
    expect(await mode(join(root, 'new', 'publisher'))).toBe(0o700);
    expect(await readdir(join(root, 'new', 'publisher'))).toEqual(['state.json']);
    expect(await mode(path)).toBe(0o600);
    expect(JSON.parse(await readFile(path, 'utf8'))).toEqual({ ...state, pid: 2 });
  });
});

describe('the local certificate authority', () => {
  it('keeps its keys to their owner', async () => {
    const data = join(root, 'authority-data');
    await ensureCredentials(data);
    const folder = join(data, 'authority');
    expect(await mode(data)).toBe(0o700);
    expect(await mode(folder)).toBe(0o700);
    expect(await mode(join(folder, 'ca-key.pem'))).toBe(0o600);
    expect(await mode(join(folder, 'localhost-key.pem'))).toBe(0o600);
    // Renewing the server certificate copies the authority's key: still private.
    await ensureCredentials(data, Date.now() + 3 * 365 * 86_400_000);
    expect(await mode(join(folder, 'ca-key.pem'))).toBe(0o600);
    expect(await mode(join(folder, 'localhost-key.pem'))).toBe(0o600);
  }, 60_000);
});
