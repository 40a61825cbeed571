// A lock file beside the document, so that publishers in several processes (the command line,
// the back office) change it one at a time; inside one process, publishers queue up first.
//
// The lock holds its holder's process number from the moment it exists: it is written in a
// private file first, then linked to the lock's name, which fails when a lock is already there.
// A lock whose holder has ended was left by a crash and is broken, but only under a second
// lock named after the stale one's inode: two publishers that both saw the same dead lock
// cannot then both remove it, the second one removing the first one's new lock.
import { randomBytes } from 'node:crypto';
import { constants } from 'node:fs';
import { link, open, realpath, rm, writeFile } from 'node:fs/promises';
import { basename, dirname, join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';

export class LockTimeout extends Error {}

/**
 * How old a lock without a process number must be to count as abandoned. This kit never makes
 * one, but earlier versions created the file before writing the number, and left it empty when
 * the disk was full; a holder is never that slow between the two.
 */
export const EMPTY_LOCK_AGE_MS = 60_000;

/** How many stale locks over stale locks are broken before giving up; each needs a crash. */
const MAX_BREAK_DEPTH = 3;

interface Holder {
  inode: number;
  abandoned: boolean;
}

function processEnded(pid: number): boolean {
  // This process queues its own publishers before they take the lock: a lock naming it while
  // it waits was left by an earlier process of the same number, as after a container restarts.
  if (pid === process.pid) return true;
  try {
    process.kill(pid, 0);
    return false;
  } catch (error) {
    // EPERM: the process is alive, under another user.
    return (error as NodeJS.ErrnoException).code === 'ESRCH';
  }
}

/** The lock at that path, read through one open file; null when there is none. */
async function inspect(path: string, now: number): Promise<Holder | null> {
  let handle;
  try {
    handle = await open(path, constants.O_RDONLY | constants.O_NOFOLLOW | constants.O_NONBLOCK);
  } catch (error) {
    if ((error as NodeJS.ErrnoException).code === 'ENOENT') return null;
    throw error;
  }
  try {
    const stats = await handle.stat();
    const text = stats.isFile() ? await handle.readFile('utf8') : '';
    const pid = /^\d+$/.test(text.trim()) ? Number(text.trim()) : 0;
    const abandoned =
      pid > 0 ? processEnded(pid) : stats.isFile() && now - stats.mtimeMs > EMPTY_LOCK_AGE_MS;
    return { inode: stats.ino, abandoned };
  } finally {
    await handle.close();
  }
}

/** Errors of a file system that has no hard links, as some network shares. */
const NO_HARD_LINKS = new Set(['EPERM', 'ENOTSUP', 'EOPNOTSUPP', 'ENOSYS']);

/** Creates `path` holding this process's number, unless it exists; true when it did. */
async function tryLink(own: string, path: string): Promise<boolean> {
  try {
    await link(own, path);
    return true;
  } catch (error) {
    const { code } = error as NodeJS.ErrnoException;
    if (code === 'EEXIST') return false;
    if (!NO_HARD_LINKS.has(code ?? '')) throw error;
  }
  // Without hard links: created, then written, and removed again if the writing fails. A
  // holder caught between the two is taken for alive until its lock is a minute old.
  let handle;
  try {
    handle = await open(path, 'wx');
  } catch (error) {
    if ((error as NodeJS.ErrnoException).code === 'EEXIST') return false;
    throw error;
  }
  try {
    await handle.writeFile(String(process.pid));
    await handle.close();
    return true;
  } catch (error) {
    await handle.close().catch(() => {});
    await rm(path, { force: true });
    throw error;
  }
}

/**
 * Removes the lock at `path` if it is still the abandoned one of that inode; true when it did.
 * Only the holder of the breaking lock may remove it, and while it holds it the lock cannot
 * change: its own holder has ended, other breakers wait for the breaking lock, and new holders
 * wait for the name.
 */
async function breakLock(path: string, inode: number, own: string, depth = 0): Promise<boolean> {
  const breaking = `${path}.${inode}.break`;
  if (!(await tryLink(own, breaking))) {
    // Another publisher breaks it now, or ended while breaking it.
    const other = await inspect(breaking, Date.now());
    if (other?.abandoned && depth < MAX_BREAK_DEPTH) {
      await breakLock(breaking, other.inode, own, depth + 1);
    }
    return false;
  }
  try {
    const holder = await inspect(path, Date.now());
    if (holder?.inode !== inode || !holder.abandoned) return false;
    await rm(path, { force: true });
    return true;
  } finally {
    await rm(breaking, { force: true });
  }
}

/** A private file holding this process's number, ready to be linked as a lock. */
async function ownFile(path: string): Promise<string> {
  const own = `${path}.${process.pid}.${randomBytes(6).toString('hex')}`;
  try {
    await writeFile(own, String(process.pid), { flag: 'wx' });
  } catch (error) {
    // A full disk: no half-made lock may stay behind.
    await rm(own, { force: true });
    throw error;
  }
  return own;
}

async function acquire(path: string, timeoutMs: number): Promise<void> {
  const deadline = Date.now() + timeoutMs;
  const own = await ownFile(path);
  try {
    for (;;) {
      if (await tryLink(own, path)) return;
      const holder = await inspect(path, Date.now());
      if (!holder) continue;
      if (holder.abandoned && (await breakLock(path, holder.inode, own))) continue;
      if (Date.now() > deadline) {
        throw new LockTimeout(
          `${path} est verrouillé depuis plus de ${timeoutMs / 1000} s ; ` +
            'supprimez-le si aucune publication n’est en cours.',
        );
      }
      await sleep(5 + Math.random() * 20);
    }
  } finally {
    await rm(own, { force: true });
  }
}

/** The last turn queued for each lock in this process. */
const turns = new Map<string, Promise<void>>();

export async function withLock<T>(
  path: string,
  work: () => Promise<T>,
  timeoutMs = 10_000,
): Promise<T> {
  // One queue per lock file, however the folder is named.
  const key = join(await realpath(dirname(path)), basename(path));
  const previous = turns.get(key) ?? Promise.resolve();
  let done!: () => void;
  const finished = new Promise<void>((resolve) => (done = resolve));
  const turn = previous.then(() => finished);
  turns.set(key, turn);
  await previous;
  try {
    await acquire(path, timeoutMs);
    try {
      return await work();
    } finally {
      await rm(path, { force: true });
    }
  } finally {
    done();
    if (turns.get(key) === turn) turns.delete(key);
  }
}
