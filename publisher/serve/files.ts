// Turns a request target into a file of the served folder, refusing whatever could reach
// outside it: dot segments, encoded separators, absolute forms, hidden files and symbolic
// links that lead out.
import { constants } from 'node:fs';
import { open, readlink, realpath, stat, type FileHandle } from 'node:fs/promises';
import { extname, join, sep } from 'node:path';

const CONTENT_TYPES: Record<string, string> = {
  '.json': 'application/json; charset=utf-8',
  '.html': 'text/html; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
  '.ico': 'image/x-icon',
  '.txt': 'text/plain; charset=utf-8',
};

export function contentType(path: string): string {
  return CONTENT_TYPES[extname(path).toLowerCase()] ?? 'application/octet-stream';
}

export function isText(path: string): boolean {
  return /^(text\/|application\/json|image\/svg)/.test(contentType(path));
}

/**
 * The decoded path segments of an origin-form request target (`/a/b/`, a final empty segment
 * for a folder); null for any target that is not a plain path below the root.
 */
export function pathSegments(target: string): string[] | null {
  if (!target.startsWith('/')) return null;
  const path = target.split(/[?#]/, 1)[0]!;
  const segments: string[] = [];
  const raw = path.slice(1).split('/');
  for (const [index, part] of raw.entries()) {
    let segment: string;
    try {
      segment = decodeURIComponent(part);
    } catch {
      return null;
    }
    if (segment === '' && index < raw.length - 1) return null;
    if (segment.startsWith('.') || /[/\\\0]/.test(segment)) return null;
    segments.push(segment);
  }
  return segments;
}

export type Resolved =
  { kind: 'file'; path: string; body: Buffer } | { kind: 'folder' } | { kind: 'missing' };

/** Where an open file is now, as the kernel knows it; null where the system cannot tell. */
async function openedPath(handle: FileHandle): Promise<string | null> {
  try {
    return await readlink(`/proc/self/fd/${handle.fd}`);
  } catch {
    return null;
  }
}

function isUnder(root: string, path: string): boolean {
  return path === root || path.startsWith(root + sep);
}

/**
 * Where the file held open lies in the served folder, or null when it lies outside. On Linux
 * the descriptor itself says where the file is, so no link swapped in at any moment can fool
 * the check. Elsewhere the path, resolved again, must lead inside to the very file held open:
 * a narrower check, which links swapped back and forth between two look-ups could still beat.
 */
async function servedPath(
  handle: FileHandle,
  wanted: string,
  realRoot: string,
): Promise<string | null> {
  const opened = await openedPath(handle);
  if (opened !== null) return isUnder(realRoot, opened) ? opened : null;
  const real = await realpath(wanted);
  if (!isUnder(realRoot, real)) return null;
  const [held, found] = await Promise.all([handle.stat(), stat(real)]);
  return held.dev === found.dev && held.ino === found.ino ? real : null;
}

/**
 * The file that segments name under root, read whole; a folder named without its final slash is
 * told apart. The file is opened once and checked as opened: checking a path and then reading
 * it would serve whatever a link swapped in between leads to.
 */
export async function readFileUnder(root: string, segments: readonly string[]): Promise<Resolved> {
  const wanted = join(root, ...segments, segments.at(-1) === '' ? 'index.html' : '');
  let handle: FileHandle;
  try {
    // Non-blocking, so that a named pipe cannot hold the request open.
    handle = await open(wanted, constants.O_RDONLY | constants.O_NONBLOCK | constants.O_NOCTTY);
  } catch {
    return { kind: 'missing' };
  }
  try {
    const path = await servedPath(handle, wanted, await realpath(root));
    if (path === null) return { kind: 'missing' };
    const info = await handle.stat();
    if (info.isDirectory()) return { kind: 'folder' };
    if (!info.isFile()) return { kind: 'missing' };
    return { kind: 'file', path, body: await handle.readFile() };
  } catch {
    return { kind: 'missing' };
  } finally {
    await handle.close();
  }
}
