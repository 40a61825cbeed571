// An authority's logo, kept with its documents so that it shows offline as they do. It is kept
// as a data address in the store: the desktop host has no service worker to answer for the
// logo's own address, and the image then needs no network at all.
import { isPlainObject } from '@civora/documents';
import { readText, writeJson, type LocalStore } from './store';

export const LOGO_KEY_PREFIX = 'civora.logo.';

/** Shown at 36 pixels, a logo needs far less; a larger file would only crowd the store. */
export const MAX_LOGO_BYTES = 64 * 1024;

// The image formats that the web views draw. Anything else is not kept, whatever it claims.
const IMAGE_TYPES = new Set([
  'image/avif',
  'image/gif',
  'image/jpeg',
  'image/png',
  'image/svg+xml',
  'image/webp',
  'image/x-icon',
  'image/vnd.microsoft.icon',
]);

function logoKey(slug: string): string {
  return LOGO_KEY_PREFIX + slug;
}

/** The kept copy of the logo at `src` as a data address, or null when none was kept. */
export function keptLogo(
  store: LocalStore | null,
  slug: string,
  src: string | null,
): string | null {
  if (src === null) return null;
  try {
    const kept: unknown = JSON.parse(readText(store, logoKey(slug)) ?? 'null');
    if (!isPlainObject(kept) || kept.src !== src || typeof kept.data !== 'string') return null;
    const type = /^data:([^;,]*);base64,/.exec(kept.data)?.[1];
    return type !== undefined && IMAGE_TYPES.has(type) ? kept.data : null;
  } catch {
    return null;
  }
}

/** The body's parts, or null past `limit` bytes, read no further than that. */
async function boundedBody(response: Response, limit: number): Promise<Uint8Array[] | null> {
  if (Number(response.headers.get('Content-Length')) > limit || !response.body) {
    void response.body?.cancel().catch(() => {});
    return null;
  }
  const reader = response.body.getReader();
  const parts: Uint8Array[] = [];
  let size = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) return parts;
    size += value.byteLength;
    if (size > limit) {
      void reader.cancel().catch(() => {});
      return null;
    }
    parts.push(value);
  }
}

function dataAddress(parts: Uint8Array[], type: string): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(reader.result as string);
    reader.onerror = () => reject(new Error('unreadable'));
    reader.readAsDataURL(new Blob(parts as BlobPart[], { type }));
  });
}

/**
 * Reads the logo at `src` and keeps it for `slug` when it is an image of a bounded size. Any
 * failure keeps nothing: a copy kept earlier stays, and is used only for the address it came from.
 */
export async function keepLogo(
  fetchFn: typeof fetch,
  store: LocalStore | null,
  slug: string,
  src: string,
): Promise<void> {
  try {
    const response = await fetchFn(src, { credentials: 'omit' });
    const type = (response.headers.get('Content-Type') ?? '').split(';')[0]!.trim().toLowerCase();
    if (!response.ok || !IMAGE_TYPES.has(type)) {
      void response.body?.cancel().catch(() => {});
      return;
    }
    const parts = await boundedBody(response, MAX_LOGO_BYTES);
    if (parts === null || parts.length === 0) return;
    writeJson(store, logoKey(slug), { src, data: await dataAddress(parts, type) });
  } catch {
    // No logo kept this time; the next load tries again.
  }
}
