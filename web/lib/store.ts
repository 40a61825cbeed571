// The page's persistent memory. Storage may be missing, full or forbidden at any moment:
// every access is guarded so that the page carries on as if nothing were stored.
import { isPlainObject } from '@civora/documents';

export type LocalStore = Storage;

export function openStore(): LocalStore | null {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}

export function readText(store: LocalStore | null, key: string): string | null {
  if (!store) return null;
  try {
    return store.getItem(key);
  } catch {
    return null;
  }
}

export function writeText(store: LocalStore | null, key: string, text: string): void {
  if (!store) return;
  try {
    store.setItem(key, text);
  } catch {
    // Quota or access refused: the write is lost, the running page keeps its memory.
  }
}

export function removeText(store: LocalStore | null, key: string): void {
  if (!store) return;
  try {
    store.removeItem(key);
  } catch {
    // Access refused: the text stays, and is read again at the next start.
  }
}

export function readObject(store: LocalStore | null, key: string): Record<string, unknown> {
  try {
    const parsed: unknown = JSON.parse(readText(store, key) ?? '{}');
    return isPlainObject(parsed) ? parsed : {};
  } catch {
    return {};
  }
}

export function writeJson(store: LocalStore | null, key: string, value: unknown): void {
  let text: string;
  try {
    text = JSON.stringify(value);
  } catch {
    return;
  }
  writeText(store, key, text);
}

/**
 * Sets one authority's member of a per-authority map. The map is read afresh, so members that
 * other operations wrote meanwhile are kept.
 */
export function writeMember(
  store: LocalStore | null,
  key: string,
  slug: string,
  member: unknown,
): void {
  const map = readObject(store, key);
  map[slug] = member;
  writeJson(store, key, map);
}

/**
 * Removes one authority's member of a per-authority map and gives what it held, or undefined
 * when there was none; then nothing is written, so the stored text stays exactly as it was.
 */
export function removeMember(store: LocalStore | null, key: string, slug: string): unknown {
  const map = readObject(store, key);
  if (!Object.hasOwn(map, slug)) return undefined;
  const member = map[slug];
  delete map[slug];
  writeJson(store, key, map);
  return member;
}
