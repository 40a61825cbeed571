// Builds the kit into dist/: its TypeScript sources bundled into dist/cli.js, which the bin runs
// with plain Node, and the back office's page files beside it. `npm run build` in this folder,
// or `npm run build -w @civora/publisher` at the root, runs it; so do scripts/setup.sh and the
// test configurations (as Vitest's global setup), so that nothing runs an older build.
import { randomBytes } from 'node:crypto';
import { mkdir, readdir, readFile, rename, rm, writeFile } from 'node:fs/promises';
import { dirname, join, relative } from 'node:path';
import { fileURLToPath } from 'node:url';
import { build } from 'esbuild';

const KIT = import.meta.dirname;
const DIST = join(KIT, 'dist');
// serve/backOffice.ts reads its page from the folder beside the running module: serve/ when the
// sources run under Vitest, dist/ once bundled.
const BACK_OFFICE_PAGE = join(KIT, 'serve', 'backOffice');

/**
 * npm packages stay imports, resolved at run time from the kit's node_modules. The repository's
 * own workspace packages (`@civora/…`) are TypeScript sources that Node cannot run, so they go
 * into the bundle with the kit's sources.
 */
const npmPackagesStayExternal = {
  name: 'npm-packages-stay-external',
  setup(bundler) {
    bundler.onResolve({ filter: /^[^./]/ }, ({ path }) =>
      path.startsWith('@civora/') ? undefined : { path, external: true },
    );
  },
};

/**
 * Replaces each file in one rename: a test or a demo starting the bin while the kit is built
 * again reads the old bundle or the new one, never part of either.
 */
async function replaceFile(path, contents) {
  await mkdir(dirname(path), { recursive: true });
  const temporary = `${path}.${process.pid}.${randomBytes(6).toString('hex')}.tmp`;
  try {
    await writeFile(temporary, contents);
    await rename(temporary, path);
  } catch (error) {
    await rm(temporary, { force: true });
    throw error;
  }
}

/** Builds dist/ from the sources as they are now; resolves once every file is in place. */
export async function buildKit() {
  const { outputFiles } = await build({
    entryPoints: [join(KIT, 'cli.ts')],
    outfile: join(DIST, 'cli.js'),
    bundle: true,
    platform: 'node',
    format: 'esm',
    target: 'node20',
    plugins: [npmPackagesStayExternal],
    write: false,
    logLevel: 'warning',
  });
  const pageFiles = await readdir(BACK_OFFICE_PAGE);
  await Promise.all([
    ...outputFiles.map((file) => replaceFile(file.path, file.contents)),
    ...pageFiles.map(async (name) =>
      replaceFile(join(DIST, 'backOffice', name), await readFile(join(BACK_OFFICE_PAGE, name))),
    ),
  ]);
  return relative(process.cwd(), join(DIST, 'cli.js'));
}

/** Vitest's global setup: once before the test files, some of which run the bin as a process. */
export async function setup() {
  await buildKit();
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  console.log(`Built ${await buildKit()}`);
}
