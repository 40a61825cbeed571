// Everything that turns a registry's text (the stored copy, a document from the registry host)
// into the list the page uses: reading, checking, the copy to store and the search index. It runs
// in a worker (the stored copy at once with the engine's own parser and sort, a refresh in paced
// steps), or on the page's thread in short steps; the result is the same every way.
import { RegistryError, validateRegistrySteps, type Registry, type Steps } from '@civora/documents';
import { parseJsonSteps } from '../../steps/jsonSteps';
import { decodeRegistrySteps, encodeRegistrySteps, storedSource } from './codec';
import {
  buildSearchIndexSteps,
  engineSort,
  type SearchIndex,
  type Sorter,
} from '../../picker/search';
import { sortSteps } from '../../steps/sortSteps';

/** How the text is read and the names sorted. */
export interface Engine {
  parse(text: string): Steps<unknown>;
  sort: Sorter;
}

/** Where nothing else waits for the thread: the engine's parser and sort, each in one step. */
export const wholeEngine: Engine = {
  // eslint-disable-next-line require-yield
  *parse(text) {
    return JSON.parse(text) as unknown;
  },
  sort: engineSort,
};

/** Where the work must stop often: stepped ones. */
export const steppedEngine: Engine = { parse: parseJsonSteps, sort: sortSteps };

/** A registry ready to use. */
export interface Prepared {
  registry: Registry;
  /** Its search index, when asked for. */
  index: SearchIndex | null;
  /** What it was made from: kept with the stored copy, compared with the next document. */
  source: string;
  /**
   * The text to store, or null when none is to be: the stored copy already is this list, or, once
   * kept, the copy is in IndexedDB. Past IndexedDB, it is the text for localStorage.
   */
  stored: string | null;
  /** The copy of this list is in IndexedDB: none is needed in localStorage. */
  inDatabase: boolean;
}

/** Bytes read between two steps. */
const CHUNK = 1 << 18;

// Part of every source: a document read under other rules may give another list, so a copy made
// by a version of the page with other rules never counts as made from the same document.
// Change it whenever the registry's rules or the stored form change.
const RULES = 'r1';

/** A 64-bit hash of the bytes (two FNV-1a lanes), as text. */
function* fingerprint(bytes: Uint8Array): Steps<string> {
  let a = 0x811c9dc5;
  let b = 0x050c5d1f;
  for (let start = 0; start < bytes.length; start += CHUNK) {
    const end = Math.min(start + CHUNK, bytes.length);
    for (let i = start; i < end; i++) {
      const byte = bytes[i]!;
      a = Math.imul(a ^ byte, 0x01000193);
      b = Math.imul(b ^ byte, 0x01000193) ^ (b >>> 15);
    }
    yield;
  }
  return `${RULES}:${bytes.length}:${(a >>> 0).toString(36)}${(b >>> 0).toString(36)}`;
}

/** UTF-8 text, as a response body reads: a leading byte order mark dropped. */
function* decodeText(bytes: Uint8Array): Steps<string> {
  const decoder = new TextDecoder();
  const pieces: string[] = [];
  for (let start = 0; start < bytes.length; start += CHUNK) {
    pieces.push(decoder.decode(bytes.subarray(start, start + CHUNK), { stream: true }));
    yield;
  }
  pieces.push(decoder.decode());
  return pieces.join('');
}

function* withIndex(
  registry: Registry,
  engine: Engine,
  index: boolean,
  previous: SearchIndex | undefined,
): Steps<SearchIndex | null> {
  return index ? yield* buildSearchIndexSteps(registry, previous, engine.sort) : null;
}

/**
 * Whether `error` says that a text holds no usable list: it is not JSON (the text is decoded
 * without fail, and the stored form's decoding lets validation refuse what it cannot read), or
 * its JSON is no registry. Anything else is a fault of this code and goes on to be seen.
 */
function holdsNoList(error: unknown): boolean {
  return error instanceof SyntaxError || error instanceof RegistryError;
}

/** The stored copy's text: its list, or null when it holds none. */
export function* prepareStored(
  text: string,
  engine: Engine,
  index: boolean,
): Steps<Prepared | null> {
  try {
    const value = yield* engine.parse(text);
    const registry = yield* validateRegistrySteps(yield* decodeRegistrySteps(value));
    return {
      registry,
      index: yield* withIndex(registry, engine, index, undefined),
      // A copy that does not say what it was made from matches no document.
      source: storedSource(value) ?? '',
      stored: null,
      inDatabase: false,
    };
  } catch (error) {
    if (holdsNoList(error)) return null;
    throw error;
  }
}

/**
 * A document received from the registry host: its list, `unchanged` when it is the document that
 * `known` was made from (then nothing else is done), or null when it holds no usable list.
 */
export function* prepareDocument(
  bytes: Uint8Array,
  known: string | null,
  engine: Engine,
  index: boolean,
  previous?: SearchIndex,
): Steps<Prepared | 'unchanged' | null> {
  const source = yield* fingerprint(bytes);
  if (source === known) return 'unchanged';
  try {
    const value = yield* engine.parse(yield* decodeText(bytes));
    const registry = yield* validateRegistrySteps(value);
    // A list with no usable entry is a publishing mistake, not the end of every tenant:
    // applied, it would make every user lose the tenants they follow.
    if (registry.length === 0) return null;
    return {
      registry,
      index: yield* withIndex(registry, engine, index, previous),
      source,
      stored: yield* encodeRegistrySteps(registry, source),
      inDatabase: false,
    };
  } catch (error) {
    if (holdsNoList(error)) return null;
    throw error;
  }
}
