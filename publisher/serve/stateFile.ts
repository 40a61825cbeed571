// The state of a running publisher, written for the scripts that drive it. It carries the back
// office's token, which lets anyone publish alerts: only its owner may read it.
import { mkdir } from 'node:fs/promises';
import { dirname } from 'node:path';
import { writeAtomically } from '../atomicFile';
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
  await writeAtomically(path, `${JSON.stringify(state, null, 2)}\n`, { mode: 0o600 });
}
