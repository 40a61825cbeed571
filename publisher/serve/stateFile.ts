// The state of a running publisher, written for the scripts that drive it. It carries the back
// office's token, which lets anyone publish alerts: only its owner may read it.
import { randomBytes } from 'node:crypto';
import { constants } from 'node:fs';
import { mkdir, open, rename, rm } from 'node:fs/promises';
import { basename, dirname, join } from 'node:path';
import type { ServedState } from './server';

/**
 * Writes the state whole, readable by its owner only. Folders the publisher has to make are
 * private too. A folder that already exists keeps its mode: it may be the user's home or a
 * shared folder, where a change would surprise more than it protects, and the file's own mode
 * already keeps the token from other users.
 */
export async function writeStateFile(path: string, state: ServedState): Promise<void> {
  const folder = dirname(path);
  await mkdir(folder, { recursive: true, mode: 0o700 });
  // A name nobody can guess, made here and never through a link someone else left: the token
  // goes nowhere but into a new private file, then replaces the state in one rename.
  const temporary = join(folder, `.${basename(path)}.${randomBytes(6).toString('hex')}.tmp`);
  const handle = await open(
    temporary,
    constants.O_WRONLY | constants.O_CREAT | constants.O_EXCL | constants.O_NOFOLLOW,
    0o600,
  );
  try {
    try {
      await handle.writeFile(`${JSON.stringify(state, null, 2)}\n`);
    } finally {
      await handle.close();
    }
    await rename(temporary, path);
  } catch (error) {
    await rm(temporary, { force: true });
    throw error;
  }
}
