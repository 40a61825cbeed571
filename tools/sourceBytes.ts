// Puts the bytes of a built chunk down to the source files its source map names.

const BASE64 = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/';

/** One generated position of a source map: its column and, when mapped, its source's index. */
interface Segment {
  column: number;
  source: number | null;
}

/** The segments of each generated line, from a source map's `mappings` (Base64 VLQ). */
export function decodeMappings(mappings: string): Segment[][] {
  const lines: Segment[][] = [];
  let source = 0;
  for (const line of mappings.split(';')) {
    const segments: Segment[] = [];
    let column = 0;
    for (const text of line.split(',')) {
      if (text === '') continue;
      const fields: number[] = [];
      let value = 0;
      let shift = 0;
      for (const char of text) {
        const digit = BASE64.indexOf(char);
        if (digit < 0) throw new Error(`not a source map digit: ${char}`);
        value += (digit & 31) << shift;
        shift += 5;
        if (digit & 32) continue;
        fields.push(value & 1 ? -(value >>> 1) : value >>> 1);
        value = 0;
        shift = 0;
      }
      column += fields[0]!;
      if (fields.length > 1) source += fields[1]!;
      segments.push({ column, source: fields.length > 1 ? source : null });
    }
    lines.push(segments);
  }
  return lines;
}

/**
 * Bytes (UTF-8, as stored and served) of `code` per source file of its map. A stretch without a
 * source position goes to the next mapped file on its line, else to the previous one: compiled
 * Svelte templates are such stretches, hoisted just ahead of their component's own code.
 */
export function bytesBySource(
  code: string,
  map: { sources: readonly string[]; mappings: string },
): Map<string, number> {
  const totals = new Map<string, number>();
  const add = (source: string, text: string) =>
    totals.set(source, (totals.get(source) ?? 0) + Buffer.byteLength(text));
  const decoded = decodeMappings(map.mappings);
  const lines = code.split('\n');
  lines.forEach((line, index) => {
    const lineBreak = index < lines.length - 1 ? '\n' : '';
    const segments = decoded[index] ?? [];
    const cuts = [0, ...segments.map((segment) => segment.column), line.length];
    const owners = [null, ...segments.map((segment) => segment.source)];
    // Stretch k runs from cuts[k] to cuts[k + 1] and belongs to owners[k], or is unmapped.
    const resolved = [...owners];
    let later: number | null = null;
    for (let k = owners.length - 1; k >= 0; k -= 1) {
      if (owners[k] !== null) later = owners[k]!;
      else resolved[k] = later;
    }
    let earlier: number | null = null;
    for (let k = 0; k < owners.length; k += 1) {
      if (owners[k] !== null) earlier = owners[k]!;
      else resolved[k] ??= earlier;
    }
    resolved.forEach((owner, k) => {
      const text = line.slice(cuts[k], cuts[k + 1]) + (k === resolved.length - 1 ? lineBreak : '');
      add(owner === null ? '(no source)' : (map.sources[owner] ?? '(no source)'), text);
    });
  });
  return totals;
}

/** The package, or the part of the project, that a source file (from the project's root) is of. */
export function origin(source: string): string {
  const inPackage = /^(?:.*\/)?node_modules\/((?:@[^/]+\/)?[^/]+)\//.exec(source);
  if (inPackage) return inPackage[1] === 'svelte' ? 'Svelte runtime' : inPackage[1]!;
  if (source.startsWith('web/')) return 'page (web/)';
  if (source.startsWith('documents/')) return 'document rules (documents/)';
  return source;
}
