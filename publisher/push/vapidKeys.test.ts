// @vitest-environment node
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { mkdtemp, readFile, rm, stat } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { loadSenderKeys } from './vapidKeys';

/** Loads the keys in a process of its own, and gives the public key it printed. */
async function publicKeyInProcess(dataDir: string): Promise<string> {
  const child = spawn(process.execPath, [
    '--import',
    'tsx',
    '--input-type=module',
    '-e',
    `import { loadSenderKeys } from ${JSON.stringify(join(import.meta.dirname, 'vapidKeys.ts'))};
     console.log((await loadSenderKeys(process.argv[1])).publicKey);`,
    dataDir,
  ]);
  let output = '';
  child.stdout.on('data', (chunk: Buffer) => (output += chunk.toString()));
  await once(child, 'exit');
  return output.trim();
}

describe('the sender’s key pair', () => {
  let dataDir: string;
  beforeEach(async () => {
    dataDir = join(await mkdtemp(join(tmpdir(), 'vapid-')), 'data');
  });
  afterEach(async () => {
    await rm(join(dataDir, '..'), { recursive: true, force: true });
  });

  it('is made once per data folder, in a file and a folder only their owner reads', async () => {
    const keys = await loadSenderKeys(dataDir);
    expect(keys.publicKey).toMatch(/^[A-Za-z0-9_-]{87}$/);
    expect(Buffer.from(keys.publicKey, 'base64url')[0]).toBe(4);
    expect(keys.privateKey).toMatch(/^[A-Za-z0-9_-]{43}$/);
    expect(await loadSenderKeys(dataDir)).toEqual(keys);
    expect((await stat(join(dataDir, 'push', 'vapid.json'))).mode & 0o777).toBe(0o600);
    expect((await stat(join(dataDir, 'push'))).mode & 0o777).toBe(0o700);
    expect(JSON.parse(await readFile(join(dataDir, 'push', 'vapid.json'), 'utf8'))).toEqual(keys);
  });

  it('is the same for two processes starting together', async () => {
    const [first, second] = await Promise.all([
      publicKeyInProcess(dataDir),
      publicKeyInProcess(dataDir),
    ]);
    expect(first).toMatch(/^[A-Za-z0-9_-]{87}$/);
    expect(second).toBe(first);
    expect((await loadSenderKeys(dataDir)).publicKey).toBe(first);
  }, 30_000);
});
