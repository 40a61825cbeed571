// @vitest-environment node
import { execFile } from 'node:child_process';
import { mkdir, mkdtemp, readdir, rm, stat, symlink, utimes, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { promisify } from 'node:util';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { LockTimeout, withLock } from './lock';
import { endedPid } from '../../testing/publisher/testProcesses';

const run = promisify(execFile);
const isRoot = process.getuid?.() === 0;

describe('the lock beside a document', () => {
  let folder: string;
  const lock = () => join(folder, '.alerts.json.lock');
  const work = async () => 'fait';
  const refusal = () =>
    new LockTimeout(
      `${lock()} est verrouillé depuis plus de 0.3 s ; supprimez-le si aucune publication ` +
        'n’est en cours.',
    );

  beforeEach(async () => {
    folder = await mkdtemp(join(tmpdir(), 'lock-'));
  });
  afterEach(() => rm(folder, { recursive: true, force: true }));

  it('waits for a lock whose holder is alive, then gives up', async () => {
    // The first process of the system outlives any test.
    await writeFile(lock(), '1');
    await expect(withLock(lock(), work, 300)).rejects.toThrow(refusal());
    expect(await readdir(folder)).toEqual(['.alerts.json.lock']);
  });

  it('takes over a lock naming this very process, left by an earlier one of the same number', async () => {
    await writeFile(lock(), String(process.pid));
    await expect(withLock(lock(), work, 300)).resolves.toBe('fait');
    expect(await readdir(folder)).toEqual([]);
  });

  it('queues the publishers of one process however the folder is named', async () => {
    const alias = join(folder, 'alias');
    await symlink(folder, alias);
    let inside = 0;
    let most = 0;
    const slowWork = async () => {
      inside += 1;
      most = Math.max(most, inside);
      // Long enough for a second holder to get in, were the queue split by the folder's name.
      await sleep(30);
      inside -= 1;
    };
    const paths = [lock(), join(alias, '.alerts.json.lock')];
    await Promise.all(
      Array.from({ length: 8 }, (_, index) => withLock(paths[index % 2]!, slowWork, 5000)),
    );
    expect(most).toBe(1);
  });

  it('never breaks a lock that has no process number yet, however many wait', async () => {
    await writeFile(lock(), '');
    const waiting = Array.from({ length: 3 }, () => withLock(lock(), work, 300));
    // Each refusal is awaited from the start: awaiting them one after another left the later
    // ones rejected with nobody listening yet.
    await Promise.all(waiting.map((attempt) => expect(attempt).rejects.toThrow(refusal())));
    expect(await readdir(folder)).toEqual(['.alerts.json.lock']);
  });

  it('takes over a lock without process number once it is over a minute old', async () => {
    await writeFile(lock(), '');
    const minuteAgo = (Date.now() - 61_000) / 1000;
    await utimes(lock(), minuteAgo, minuteAgo);
    await expect(withLock(lock(), work, 300)).resolves.toBe('fait');
    expect(await readdir(folder)).toEqual([]);
  });

  it('takes over a dead lock whose taking over was left half-done by a crash', async () => {
    const dead = String(await endedPid());
    await writeFile(lock(), dead);
    const { ino } = await stat(lock());
    await writeFile(`${lock()}.${ino}.break`, dead);
    await expect(withLock(lock(), work, 300)).resolves.toBe('fait');
    expect(await readdir(folder)).toEqual([]);
  });

  it.skipIf(!isRoot)('leaves no lock behind when the disk is full', async () => {
    // A small file system of its own, filled up.
    const disk = join(folder, 'disque');
    await mkdir(disk);
    await run('mount', ['-t', 'tmpfs', '-o', 'size=64k', 'tmpfs', disk]);
    try {
      const filler = join(disk, 'remplissage');
      await writeFile(filler, Buffer.alloc(128 * 1024)).catch(() => {});
      const diskLock = join(disk, '.alerts.json.lock');
      await expect(withLock(diskLock, work, 300)).rejects.toThrow(/ENOSPC/);
      expect(await readdir(disk)).toEqual(['remplissage']);
      await rm(filler);
      await expect(withLock(diskLock, work, 300)).resolves.toBe('fait');
    } finally {
      await run('umount', [disk]);
    }
  });
});
