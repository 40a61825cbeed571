// @vitest-environment node
// A file or folder of the served site swapped for a link to the outside while a request is being
// answered. The swap happens right after the publisher first touches the requested path, which
// is the worst moment for it: whatever it checked there is no longer what lies there.
import {
  cp,
  mkdir,
  mkdtemp,
  readFile,
  realpath,
  rename,
  rm,
  symlink,
  writeFile,
} from 'node:fs/promises';
import { request } from 'node:https';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import { serve, type Served } from './server';

const swap = vi.hoisted(() => ({
  /** The path whose first use triggers the swap, and the swap itself. */
  pending: null as { path: string; run: () => Promise<void> } | null,
}));

vi.mock('node:fs/promises', async (importOriginal) => {
  const real = await importOriginal<typeof import('node:fs/promises')>();
  const watched =
    <A extends unknown[], R>(call: (...args: A) => Promise<R>) =>
    async (...args: A): Promise<R> => {
      const result = await call(...args);
      const pending = swap.pending;
      if (pending && args[0] === pending.path) {
        swap.pending = null;
        await pending.run();
      }
      return result;
    };
  const mocked = {
    ...real,
    access: watched(real.access),
    lstat: watched(real.lstat),
    open: watched(real.open),
    readFile: watched(real.readFile),
    realpath: watched(real.realpath),
    stat: watched(real.stat),
  };
  return { ...mocked, default: mocked };
});

let root: string;
let site: string;
let served: Served;
let ca: string;

function get(url: string): Promise<{ status: number; body: string }> {
  return new Promise((resolve, reject) => {
    request(url, { ca }, (incoming) => {
      let body = '';
      incoming.setEncoding('utf8');
      incoming.on('data', (chunk: string) => (body += chunk));
      incoming.on('end', () => resolve({ status: incoming.statusCode!, body }));
    })
      .on('error', reject)
      .end();
  });
}

beforeAll(async () => {
  root = await realpath(await mkdtemp(join(tmpdir(), 'serve-swap-')));
  site = join(root, 'sites', 'saint-aubin-d-orsanne');
  await cp(join(import.meta.dirname, '..', 'demo', 'saint-aubin-d-orsanne'), site, {
    recursive: true,
  });
  await mkdir(join(root, 'outside'));
  await writeFile(join(root, 'outside', 'page.txt'), 'secret');
  for (const folder of ['docs-file', 'docs-folder']) {
    await mkdir(join(site, folder));
    await writeFile(join(site, folder, 'page.txt'), 'public');
  }
  served = await serve({ folder: join(root, 'sites'), dataDir: join(root, 'data') });
  ca = await readFile(served.state.ca, 'utf8');
}, 60_000);

afterAll(async () => {
  await served?.stop();
  await rm(root, { recursive: true, force: true });
});

describe('a link swapped in while a file is served', () => {
  it.each([
    // The file held open is still the site's, though no longer at that place.
    [
      'the file',
      'docs-file',
      { status: 200, body: 'public' },
      async () => {
        await rm(join(site, 'docs-file', 'page.txt'));
        await symlink(join(root, 'outside', 'page.txt'), join(site, 'docs-file', 'page.txt'));
      },
    ],
    // The file held open has left the site with its folder.
    [
      'its folder',
      'docs-folder',
      { status: 404, body: 'Introuvable.\n' },
      async () => {
        await rename(join(site, 'docs-folder'), join(root, 'docs-folder-away'));
        await symlink(join(root, 'outside'), join(site, 'docs-folder'));
      },
    ],
  ])('never serves from outside when %s becomes a link', async (_what, folder, expected, run) => {
    swap.pending = { path: join(site, folder, 'page.txt'), run };
    const answer = await get(`${served.state.sites['saint-aubin-d-orsanne']}${folder}/page.txt`);
    expect(swap.pending).toBeNull();
    expect(answer).toEqual(expected);
  });
});
