// The sender's application server key pair (VAPID): one per data folder, shared by every
// authority served from it, since a browser's one subscription is bound to one key. Made on
// first use; the private key lives in a file only its owner reads and is never served.
import { mkdir, readFile } from 'node:fs/promises';
import { join } from 'node:path';
import webPush from 'web-push';
import { withLock } from '../alerts/lock';
import { writeAtomically } from '../atomicFile';

export interface SenderKeys {
  /** The uncompressed P-256 public key, 87 base64url characters, as a manifest names it. */
  publicKey: string;
  /** The private scalar, 43 base64url characters. */
  privateKey: string;
}

const PUBLIC_KEY = /^[A-Za-z0-9_-]{87}$/;
const PRIVATE_KEY = /^[A-Za-z0-9_-]{43}$/;

/** The folder of the sender's files (key pair, store) inside a data folder. */
export function pushFolder(dataDir: string): string {
  return join(dataDir, 'push');
}

async function readKeys(path: string): Promise<SenderKeys | null> {
  let text: string;
  try {
    text = await readFile(path, 'utf8');
  } catch (error) {
    if ((error as NodeJS.ErrnoException).code === 'ENOENT') return null;
    throw error;
  }
  const value = JSON.parse(text) as Partial<SenderKeys>;
  if (
    typeof value.publicKey !== 'string' ||
    !PUBLIC_KEY.test(value.publicKey) ||
    typeof value.privateKey !== 'string' ||
    !PRIVATE_KEY.test(value.privateKey)
  ) {
    // Never replaced silently: every subscription taken so far is bound to the old key.
    throw new Error(`${path} ne contient pas une paire de clés VAPID lisible.`);
  }
  return { publicKey: value.publicKey, privateKey: value.privateKey };
}

/** The data folder's key pair, made and kept there on first use. */
export async function loadSenderKeys(dataDir: string): Promise<SenderKeys> {
  const folder = pushFolder(dataDir);
  const path = join(folder, 'vapid.json');
  const existing = await readKeys(path);
  if (existing) return existing;
  await mkdir(folder, { recursive: true, mode: 0o700 });
  // Two publishers starting together must end with the same pair: the second one to take the
  // lock finds the first one's file and keeps it.
  return withLock(join(folder, '.vapid.json.lock'), async () => {
    const found = await readKeys(path);
    if (found) return found;
    const { publicKey, privateKey } = webPush.generateVAPIDKeys();
    await writeAtomically(path, `${JSON.stringify({ publicKey, privateKey }, null, 2)}\n`, {
      mode: 0o600,
    });
    return { publicKey, privateKey };
  });
}

/** The data folder's key pair if one was made; null otherwise, and none is made. */
export function readSenderKeys(dataDir: string): Promise<SenderKeys | null> {
  return readKeys(join(pushFolder(dataDir), 'vapid.json'));
}
