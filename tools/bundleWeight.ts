// The weight of the desktop page script, and where its bytes come from. Reads the scripts of
// dist-desktop/ (what the host stores: run `npm run build` first), plain and Brotli at quality 11,
// and builds the same page again in memory with source maps to tell which file the first frame
// loads (the entry and every chunk it imports statically), which come later (chunks imported
// dynamically, workers), and which source file every byte of the first frame was compiled from.
//
//   node --import tsx tools/bundleWeight.ts [--modules N] [--summary FILE]
//
// `--modules` lists the N heaviest source files of the first frame (20 unless told);
// `--summary` appends the rows of scripts/bench.sh's summary to FILE.
import { appendFileSync, readdirSync, readFileSync } from 'node:fs';
import { dirname, join, relative, resolve } from 'node:path';
import { parseArgs } from 'node:util';
import { brotliCompressSync, constants } from 'node:zlib';
import { build } from 'vite';
import { bytesBySource, origin } from './sourceBytes';

// Vite reads its configuration, and the sources are named, from the repository's root.
const ROOT = join(import.meta.dirname, '..');
process.chdir(ROOT);
const DIST = 'dist-desktop';

// When the files that the first frame does without are loaded, by the name Vite gives them.
const LATER: Array<[prefix: string, when: string]> = [
  ['assets/registry.worker-', 'registry worker, after the first frame'],
  ['assets/onPageThread-', 'without a worker, loaded then'],
  ['assets/laterScreens-', 'information pages and site frame, when first shown'],
];

interface Chunk {
  fileName: string;
  code: string;
  isEntry: boolean;
  imports: string[];
  map: { sources: string[]; mappings: string } | null;
}

/** The desktop build made again in memory: its chunks, with their maps, and its other files. */
async function desktopBuild(): Promise<{ chunks: Chunk[]; assets: string[] }> {
  const result = await build({
    mode: 'desktop',
    logLevel: 'warn',
    build: { write: false, sourcemap: 'hidden' },
  });
  const files = (Array.isArray(result) ? result : [result]).flatMap((output) =>
    'output' in output ? output.output : [],
  );
  return {
    chunks: files.filter((file) => file.type === 'chunk') as unknown as Chunk[],
    assets: files.filter((file) => file.type === 'asset').map((file) => file.fileName),
  };
}

/** The entry and every chunk it imports statically: what the page loads before its first frame. */
function firstFrame(chunks: Chunk[]): Set<string> {
  const byName = new Map(chunks.map((chunk) => [chunk.fileName, chunk]));
  const wanted = chunks.filter((chunk) => chunk.isEntry).map((chunk) => chunk.fileName);
  const seen = new Set<string>();
  for (let name = wanted.pop(); name !== undefined; name = wanted.pop()) {
    if (seen.has(name)) continue;
    seen.add(name);
    wanted.push(...(byName.get(name)?.imports ?? []));
  }
  return seen;
}

const sum = (values: Iterable<number>) => [...values].reduce((a, b) => a + b, 0);
const byWeight = (map: Map<string, number>) => [...map].sort((a, b) => b[1] - a[1]);

function brotli(bytes: Buffer): number {
  return brotliCompressSync(bytes, { params: { [constants.BROTLI_PARAM_QUALITY]: 11 } }).length;
}

async function main(): Promise<void> {
  const { values } = parseArgs({
    options: { modules: { type: 'string', default: '20' }, summary: { type: 'string' } },
  });
  const { chunks, assets } = await desktopBuild();
  const first = firstFrame(chunks);
  const built = new Set([...chunks.map((chunk) => chunk.fileName), ...assets]);

  // The files as stored, each with when it loads.
  let plain = 0;
  let packed = 0;
  const later: string[] = [];
  for (const name of readdirSync(join(DIST, 'assets')).filter((n) => n.endsWith('.js'))) {
    const fileName = `assets/${name}`;
    if (!built.has(fileName)) {
      throw new Error(`${DIST}/${fileName} is not what these sources build: run npm run build`);
    }
    const bytes = readFileSync(join(DIST, fileName));
    const compressed = brotli(bytes);
    const when = first.has(fileName)
      ? 'first frame'
      : (LATER.find(([prefix]) => fileName.startsWith(prefix))?.[1] ?? 'loaded on demand');
    console.log(`${name}: ${bytes.length} B, Brotli ${compressed} B (${when})`);
    if (first.has(fileName)) {
      plain += bytes.length;
      packed += compressed;
    } else {
      later.push(`; ${when}: ${bytes.length} B / ${compressed} B`);
    }
  }

  // The first frame's bytes by the source file they were compiled from.
  const sources = new Map<string, number>();
  for (const chunk of chunks.filter((c) => first.has(c.fileName))) {
    if (!chunk.map) throw new Error(`${chunk.fileName} came without a source map`);
    const bySource = bytesBySource(chunk.code, chunk.map);
    const size = Buffer.byteLength(chunk.code);
    if (sum(bySource.values()) !== size) {
      throw new Error(`${chunk.fileName}: ${sum(bySource.values())} B put down of ${size} B`);
    }
    // A map names its sources from the chunk's own place.
    const place = resolve(DIST, dirname(chunk.fileName));
    for (const [source, count] of bySource) {
      const name = source.startsWith('\0') ? source : relative(ROOT, resolve(place, source));
      sources.set(name, (sources.get(name) ?? 0) + count);
    }
  }
  const origins = new Map<string, number>();
  for (const [source, count] of sources) {
    origins.set(origin(source), (origins.get(origin(source)) ?? 0) + count);
  }
  console.log(`\nFirst frame, ${plain} B, by origin:`);
  for (const [name, count] of byWeight(origins)) {
    const share = ((count / plain) * 100).toFixed(1);
    console.log(`  ${name.padEnd(28)} ${String(count).padStart(6)} B  ${share} %`);
  }
  console.log('\nHeaviest source files of the first frame:');
  for (const [source, count] of byWeight(sources).slice(0, Number(values.modules))) {
    console.log(`  ${String(count).padStart(6)} B  ${source.replace(/^.*node_modules\//, '')}`);
  }

  if (values.summary) {
    const parts = byWeight(origins).map(([name, count]) => `${name} ${count} B`);
    appendFileSync(
      values.summary,
      `page script of the desktop build for the first frame, plain / Brotli\t` +
        `${plain} B / ${packed} B${later.join('')}\t<= 75,000 B / <= 26,000 B\n` +
        `page script of the desktop build for the first frame, by origin (plain)\t` +
        `${parts.join(', ')}\tthe Svelte runtime runs every screen; the rest is the start-up's own code\n`,
    );
  }
}

await main();
