// Stores for unit tests: one that refuses everything, and one in memory.
import type { CopyPlace } from '../../web/lib/registry/prepare/copy';
import type { LocalStore } from '../../web/lib/store';

/** A store that refuses every access, as a storage-disabled web view does. */
export const brokenStore = {
  getItem() {
    throw new DOMException('denied', 'SecurityError');
  },
  setItem() {
    throw new DOMException('denied', 'SecurityError');
  },
} as unknown as LocalStore;

/**
 * An in-memory store whose content tests can read; `failWrites` makes it a full store,
 * `maxLength` one that refuses any value longer than that, and `quota` one that refuses a write
 * taking its keys and values together past that many characters.
 */
export function memoryStore(
  initial: Record<string, string> = {},
  options: { failWrites?: boolean; maxLength?: number; quota?: number } = {},
): LocalStore & { data: Map<string, string> } {
  const data = new Map(Object.entries(initial));
  const size = () => [...data].reduce((sum, [key, value]) => sum + key.length + value.length, 0);
  return {
    data,
    getItem: (key: string) => data.get(key) ?? null,
    setItem: (key: string, value: string) => {
      const after = size() - (data.get(key)?.length ?? -key.length) + value.length;
      if (
        options.failWrites ||
        value.length > (options.maxLength ?? Infinity) ||
        after > (options.quota ?? Infinity)
      ) {
        throw new DOMException('full', 'QuotaExceededError');
      }
      data.set(key, value);
    },
    removeItem: (key: string) => void data.delete(key),
  } as unknown as LocalStore & { data: Map<string, string> };
}

/**
 * A place for the stored registry copy in memory, as IndexedDB keeps it; `fails` makes its reads,
 * its writes or both fail, as a database that is refused or broken does.
 */
export function memoryCopy(
  initial: string | null = null,
  fails: { read?: boolean; write?: boolean } = {},
): CopyPlace & { text: string | null } {
  const place = {
    text: initial,
    read: () =>
      fails.read
        ? Promise.reject(new DOMException('refused', 'UnknownError'))
        : Promise.resolve(place.text),
    write: (text: string) => {
      if (fails.write) return Promise.reject(new DOMException('full', 'QuotaExceededError'));
      place.text = text;
      return Promise.resolve();
    },
  };
  return place;
}
