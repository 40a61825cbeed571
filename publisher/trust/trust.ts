// Puts the publisher's local authority in (or takes it out of) every certificate store of the
// user's browsers, so that the back office and the demo sites open without a certificate error.
// The authority can only certify loopback names: trusting it vouches for no real site.
import { ensureCredentials } from '../serve/authority';
import { addAuthority, createDatabase, hasDatabase, MissingCertutil, removeAuthority } from './nss';
import { findStores, type CertificateStore } from './stores';

export type Outcome = 'added' | 'present' | 'removed' | 'absent' | 'failed';

export interface StoreResult {
  label: string;
  folder: string;
  outcome: Outcome;
  /** Why the store could not be changed, when it failed. */
  error?: string;
}

async function eachStore(
  home: string,
  change: (store: CertificateStore) => Promise<Outcome>,
): Promise<StoreResult[]> {
  const results: StoreResult[] = [];
  for (const store of findStores(home)) {
    const { label, folder } = store;
    try {
      results.push({ label, folder, outcome: await change(store) });
    } catch (error) {
      if (error instanceof MissingCertutil) throw error;
      results.push({ label, folder, outcome: 'failed', error: (error as Error).message });
    }
  }
  return results;
}

/** Trusts the authority kept in `dataDir` (made first if needed) in every store under `home`. */
export async function trustAuthority(
  home: string,
  dataDir?: string,
): Promise<{ caPath: string; stores: StoreResult[] }> {
  const { caPath, ca } = await ensureCredentials(dataDir);
  const stores = await eachStore(home, async (store) => {
    if (store.create && !hasDatabase(store.folder)) await createDatabase(store.folder);
    return (await addAuthority(store.folder, caPath, ca)) ? 'added' : 'present';
  });
  return { caPath, stores };
}

/** Removes the authority from every store under `home` that holds it. */
export async function untrustAuthority(home: string): Promise<StoreResult[]> {
  return eachStore(home, async (store) =>
    (await removeAuthority(store.folder)) ? 'removed' : 'absent',
  );
}
