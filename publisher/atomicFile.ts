// Replaces a file in one rename, so that a reader sees the old text or the new one, never part
// of either. The new text goes into a fresh file with a name nobody can guess, never through a
// link someone left, and a dot name, which the publisher's server never serves.
import { randomBytes } from 'node:crypto';
import { constants, type Stats } from 'node:fs';
import { open, rename, rm } from 'node:fs/promises';
import { basename, dirname, join } from 'node:path';

export interface Replacement {
  /** The file whose mode and owner to keep; none for a new file. */
  like?: Stats | null;
  /** The mode of a new file, before the umask (0666 if none). */
  mode?: number;
}

/** Replaces the file at `path` with `text` in one rename. */
export async function writeAtomically(
  path: string,
  text: string,
  { like = null, mode = 0o666 }: Replacement = {},
): Promise<void> {
  const temporary = join(
    dirname(path),
    `.${basename(path).replace(/^\.+/, '')}.${process.pid}.${randomBytes(6).toString('hex')}.tmp`,
  );
  const handle = await open(
    temporary,
    constants.O_WRONLY | constants.O_CREAT | constants.O_EXCL | constants.O_NOFOLLOW,
    mode,
  );
  try {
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
