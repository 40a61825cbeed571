// Stores for unit tests: one that refuses everything, and one in memory.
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
 * An in-memory store whose content tests can read; `failWrites` makes it a full store, and
 * `maxLength` one that refuses any value longer than that.
 */
export function memoryStore(
  initial: Record<string, string> = {},
  options: { failWrites?: boolean; maxLength?: number } = {},
): LocalStore & { data: Map<string, string> } {
  const data = new Map(Object.entries(initial));
  return {
    data,
    getItem: (key: string) => data.get(key) ?? null,
    setItem: (key: string, value: string) => {
      if (options.failWrites || value.length > (options.maxLength ?? Infinity)) {
        throw new DOMException('full', 'QuotaExceededError');
      }
      data.set(key, value);
    },
  } as unknown as LocalStore & { data: Map<string, string> };
}
