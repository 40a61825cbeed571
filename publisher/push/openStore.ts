// Which store a sender uses: the SQLite file of its data folder, or the PostgreSQL database
// whose address `--database` gives. The address may carry a password: it is shown only without.
import { join } from 'node:path';
import { openPostgresStore } from './postgresStore';
import type { PushStore } from './pushStore';
import { openSqliteStore } from './sqliteStore';
import { pushFolder } from './vapidKeys';

export interface StoreLocation {
  /** The data folder, whose `push/store.sqlite` is the store when no database is given. */
  dataDir: string;
  /** A postgresql:// (or postgres://) address. */
  database?: string | null;
}

/** The store file inside a data folder. */
export function pushStorePath(dataDir: string): string {
  return join(pushFolder(dataDir), 'store.sqlite');
}

export function isDatabaseAddress(text: string): boolean {
  return /^postgres(?:ql)?:\/\//i.test(text);
}

/**
 * The address as it may be shown or logged: each password it carries, in its user part or as a
 * parameter (`password`, `sslpassword`), replaced by ***.
 */
export function shownAddress(address: string): string {
  return address
    .replace(/^([a-z][a-z0-9+.-]*:\/\/[^:@/?#]*):[^/?#]*@/i, '$1:***@')
    .replace(/([?&][^=&#]*password=)[^&#]*/gi, '$1***');
}

/** Opens the store of that location, creating or migrating its tables. */
export async function openPushStore(location: StoreLocation): Promise<PushStore> {
  const { database } = location;
  if (database == null) return openSqliteStore(pushStorePath(location.dataDir));
  if (!isDatabaseAddress(database)) {
    throw new Error(
      `« ${shownAddress(database)} » n’est pas une adresse de base PostgreSQL (postgresql://…).`,
    );
  }
  try {
    return await openPostgresStore(database);
  } catch (error) {
    // pg's messages name the server and the user, never the password; ours adds the address.
    throw new Error(
      `base de données ${shownAddress(database)} injoignable : ${(error as Error).message}`,
      { cause: error },
    );
  }
}
