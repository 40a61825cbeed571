// Replaces a file beside the alerts document in one rename, so that a reader sees the old
// text or the new one, never part of either.
import { randomBytes } from 'node:crypto';
import type { Stats } from 'node:fs';
import { open, rename, rm } from 'node:fs/promises';
import { basename, dirname, join } from 'node:path';

/** Replaces the file at `path` in one rename; `like` gives the mode and owner to keep. */
export async function writeAtomically(
  path: string,
  text: string,
  like: Stats | null,
): Promise<void> {
  // A dot name: the publisher's server never serves it.
  const temporary = join(
    dirname(path),
    `.${basename(path).replace(/^\.+/, '')}.${process.pid}.${randomBytes(6).toString('hex')}.tmp`,
  );
  try {
    const handle = await open(temporary, 'wx');
    try {
      await handle.writeFile(text);
      if (like) {
        // Giving a file away is the superuser's; another publisher keeps what it may. The mode
        // comes after, since a change of owner may clear some of its bits.
        await handle.chown(like.uid, like.gid).catch((error: NodeJS.ErrnoException) => {
          if (error.code !== 'EPERM') throw error;
        });
        await handle.chmod(like.mode & 0o7777);
      }
      await handle.sync();
    } finally {
      await handle.close();
    }
    await rename(temporary, path);
  } catch (error) {
    await rm(temporary, { force: true });
    throw error;
  }
}
