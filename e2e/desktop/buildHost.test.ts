// The release program's build script, run in a copy of the page's sources: the program stores the
// page that those sources give, whatever page was built before. CMake is stood in for by a
// recorder of the arguments it is given, so that no program is compiled: the folder that the
// program would store is the one named by its configure step.
import { execFile } from 'node:child_process';
import {
  cpSync,
  mkdirSync,
  mkdtempSync,
  readFileSync,
  rmSync,
  symlinkSync,
  writeFileSync,
} from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { afterAll, beforeAll, expect, it } from 'vitest';

const ROOT = join(import.meta.dirname, '..', '..');
const PAGE_SOURCES = [
  'web',
  'scripts',
  'package.json',
  'package-lock.json',
  'vite.config.ts',
  'svelte.config.js',
  'tsconfig.json',
];
const MARK = 'page-of-the-changed-sources';

let tree: string;
let fakeBin: string;

beforeAll(() => {
  tree = mkdtempSync(join(tmpdir(), 'civora-build-host-'));
  for (const path of PAGE_SOURCES) cpSync(join(ROOT, path), join(tree, path), { recursive: true });
  symlinkSync(join(ROOT, 'node_modules'), join(tree, 'node_modules'));
  fakeBin = join(tree, 'fake-bin');
  mkdirSync(fakeBin);
  writeFileSync(
    join(fakeBin, 'cmake'),
    `#!/bin/sh\nprintf '%s\\n' "$@" >> '${join(tree, 'cmake-arguments')}'\n`,
    { mode: 0o755 },
  );
});

afterAll(() => {
  if (tree) rmSync(tree, { recursive: true, force: true });
});

async function buildHost(): Promise<string> {
  const { stdout, stderr } = await promisify(execFile)(
    'bash',
    [join(tree, 'scripts', 'build-host.sh')],
    {
      cwd: tree,
      env: { ...process.env, PATH: `${fakeBin}:${process.env.PATH}` },
      maxBuffer: 64 * 1024 * 1024,
    },
  );
  return stdout + stderr;
}

/** The document of the page that the last configure step was told to store. */
function storedDocument(): string {
  const folders = readFileSync(join(tree, 'cmake-arguments'), 'utf8')
    .split('\n')
    .filter((argument) => argument.startsWith('-DCIVORA_DIST_DIR='));
  expect(folders.length).toBeGreaterThan(0);
  const folder = folders.at(-1)!.slice('-DCIVORA_DIST_DIR='.length);
  return readFileSync(join(folder, 'index.html'), 'utf8');
}

it('stores the page of the current sources, and builds it again only when they change', async () => {
  await buildHost();
  expect(storedDocument()).toContain('<title>Civora</title>');
  expect(storedDocument()).not.toContain(MARK);

  const index = join(tree, 'web', 'index.html');
  writeFileSync(
    index,
    readFileSync(index, 'utf8').replace(
      '<head>',
      `<head>\n    <meta name="probe" content="${MARK}" />`,
    ),
  );
  const changed = await buildHost();
  expect(storedDocument()).toContain(MARK);
  expect(changed).toContain('==> Building the page of the release program (vite)…');

  const again = await buildHost();
  expect(again).toContain('The page in build/release/dist is up to date.');
  expect(again).not.toContain('==> Building the page');
  expect(storedDocument()).toContain(MARK);
}, 900_000);
