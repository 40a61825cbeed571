// Turns a request target into a file of the served folder, refusing whatever could reach
// outside it: dot segments, encoded separators, absolute forms, hidden files and symbolic
// links that lead out.
import { realpath, stat } from 'node:fs/promises';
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

export type Resolved = { kind: 'file'; path: string } | { kind: 'folder' } | { kind: 'missing' };

/** The file that segments name under root; a folder named without its final slash is told apart. */
export async function resolveFile(root: string, segments: readonly string[]): Promise<Resolved> {
  const wanted = join(root, ...segments, segments.at(-1) === '' ? 'index.html' : '');
  let real: string;
  try {
    real = await realpath(wanted);
    const realRoot = await realpath(root);
    if (real !== realRoot && !real.startsWith(realRoot + sep)) return { kind: 'missing' };
    const info = await stat(real);
    if (info.isDirectory()) return { kind: 'folder' };
    return info.isFile() ? { kind: 'file', path: real } : { kind: 'missing' };
  } catch {
    return { kind: 'missing' };
  }
}
