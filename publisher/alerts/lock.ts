// A lock file beside the document, so that publishers in several processes (the command line,
// the back office) change it one at a time.
import { open, readFile, rm } from 'node:fs/promises';
import { setTimeout as sleep } from 'node:timers/promises';

export class LockTimeout extends Error {}

/** A lock whose holder process has ended was left by a crash and can be taken over. */
async function isAbandoned(path: string): Promise<boolean> {
  let pid: number;
  try {
    pid = Number.parseInt(await readFile(path, 'utf8'), 10);
  } catch {
    return false;
  }
  // An empty file is a holder that has not written its number yet.
  if (!Number.isInteger(pid) || pid <= 0) return false;
  try {
    process.kill(pid, 0);
    return false;
  } catch (error) {
    return (error as NodeJS.ErrnoException).code === 'ESRCH';
  }
}

export async function withLock<T>(
  path: string,
  work: () => Promise<T>,
  timeoutMs = 10_000,
): Promise<T> {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    try {
      const handle = await open(path, 'wx');
      await handle.writeFile(String(process.pid));
      await handle.close();
      break;
    } catch (error) {
      if ((error as NodeJS.ErrnoException).code !== 'EEXIST') throw error;
    }
    if (await isAbandoned(path)) {
      await rm(path, { force: true });
    } else if (Date.now() > deadline) {
      throw new LockTimeout(
        `${path} est verrouillé depuis plus de ${timeoutMs / 1000} s ; ` +
          'supprimez-le si aucune publication n’est en cours.',
      );
    } else {
      await sleep(5 + Math.random() * 20);
    }
  }
  try {
    return await work();
  } finally {
    await rm(path, { force: true });
  }
}
