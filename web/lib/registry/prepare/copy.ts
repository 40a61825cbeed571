// Where the stored copy of the registry lives. A national registry is megabytes of text: kept in
// localStorage, the web view loads it with every read of any key, on the page's thread. It lives
// in IndexedDB instead, read and written by whoever prepares the registry (the worker, most
// often), and localStorage keeps it only where IndexedDB is missing or refuses it.
import type { Prepared } from './fromText';

/** A place for the stored copy's text. Every call may fail: the copy is then where it was. */
export interface CopyPlace {
  read(): Promise<string | null>;
  write(text: string): Promise<void>;
}

const DATABASE = 'civora';
const VERSION = 1;
const STORE = 'registry';
const KEY = 'copy';

function done<T>(request: IDBRequest<T>): Promise<T> {
  return new Promise((resolve, reject) => {
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error ?? new Error('IndexedDB request failed'));
  });
}

// A database held by another connection may keep an opening waiting without end: past this, the
// copy is taken as unavailable, and the registry is not kept waiting behind it.
const PATIENCE_MS = 10_000;

function inStore<T>(
  mode: IDBTransactionMode,
  use: (store: IDBObjectStore) => IDBRequest<T>,
): Promise<T> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const late = new Promise<never>((_, reject) => {
    timer = setTimeout(() => reject(new Error('IndexedDB did not answer')), PATIENCE_MS);
  });
  return Promise.race([inStoreNow(mode, use), late]).finally(() => clearTimeout(timer));
}

async function inStoreNow<T>(
  mode: IDBTransactionMode,
  use: (store: IDBObjectStore) => IDBRequest<T>,
): Promise<T> {
  const opening = indexedDB.open(DATABASE, VERSION);
  opening.onupgradeneeded = () => opening.result.createObjectStore(STORE);
  const database = await done(opening);
  try {
    const transaction = database.transaction(STORE, mode);
    const result = done(use(transaction.objectStore(STORE)));
    // A write counts once it is committed, not when its request succeeds.
    await new Promise<void>((resolve, reject) => {
      transaction.oncomplete = () => resolve();
      transaction.onabort = transaction.onerror = () =>
        reject(transaction.error ?? new Error('IndexedDB transaction failed'));
    });
    return await result;
  } finally {
    database.close();
  }
}

/** The copy in this origin's IndexedDB, or null where this thread has none. */
export function databaseCopy(): CopyPlace | null {
  if (typeof indexedDB === 'undefined') return null;
  return {
    async read() {
      const value: unknown = await inStore('readonly', (store) => store.get(KEY));
      return typeof value === 'string' ? value : null;
    },
    async write(text) {
      await inStore('readwrite', (store) => store.put(text, KEY));
    },
  };
}

/**
 * A job with its document fetched, as far as the copy goes: a stored job without text reads it
 * from the place. `CopyJob<string>` has its text in hand.
 */
export type CopyJob<Text extends string | null = string | null> =
  { kind: 'stored'; text: Text } | { kind: 'document'; bytes: ArrayBuffer; known: string | null };

/**
 * Runs a job with the copy in `place`: a stored job without text reads the copy there; a copy the
 * page still held in localStorage, once read, is moved there; a new document's copy is written
 * there. Where that write fails, the text to store is handed back for localStorage: a copy moved
 * from localStorage stays there, untouched.
 */
export async function withCopy(
  job: CopyJob,
  prepare: (job: CopyJob<string>) => Promise<Prepared | 'unchanged' | null>,
  place: CopyPlace | null,
): Promise<Prepared | 'unchanged' | null> {
  let asked: CopyJob<string>;
  if (job.kind === 'stored') {
    const text = job.text ?? (place ? await place.read().catch(() => null) : null);
    if (text === null) return null;
    asked = { kind: 'stored', text };
  } else {
    asked = job;
  }
  const outcome = await prepare(asked);
  if (outcome === null || outcome === 'unchanged') return outcome;
  // Read from the place, the copy already is there.
  const toKeep = job.kind === 'stored' ? job.text : outcome.stored;
  if (toKeep === null) return { ...outcome, stored: null, inDatabase: job.kind === 'stored' };
  try {
    if (!place) throw new Error('nowhere to keep the copy');
    await place.write(toKeep);
    return { ...outcome, stored: null, inDatabase: true };
  } catch {
    return { ...outcome, stored: job.kind === 'stored' ? null : toKeep, inDatabase: false };
  }
}
