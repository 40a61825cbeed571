// The authorities' publishing kit, run as its users run it: `civora-publish serve` publishes a
// copy of the demo data on loopback, and `civora-publish alert …` changes a site's alerts.
import { execFile, spawn, type ChildProcess } from 'node:child_process';
import { once } from 'node:events';
import { cpSync } from 'node:fs';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { promisify } from 'node:util';
import type { PrivateDesktop } from '../../testing/desktop/privateDesktop';

const ROOT = join(import.meta.dirname, '..', '..');
const CLI = join(ROOT, 'publisher', 'bin', 'civora-publish.js');
const DEMO = join(ROOT, 'publisher', 'demo');

/** What `serve --json` prints once every origin listens. */
export interface ServedState {
  registry: string;
  sites: Record<string, string>;
  origins: Record<string, string>;
  backOffice: string;
  ca: string;
}

export interface Publisher {
  state: ServedState;
  /** The folder of the site named `key` in the demo data, which `alert` commands change. */
  siteFolder(key: string): string;
  /** The authority's certificate and key that the publisher serves with. */
  readonly authorityFolder: string;
  stop(): Promise<void>;
}

/** Copies the demo data into the desktop's folder, so that tests may change it. */
export function copyDemo(desktop: PrivateDesktop): string {
  const folder = join(desktop.root, 'sites');
  cpSync(DEMO, folder, { recursive: true });
  return folder;
}

export async function startPublisher(desktop: PrivateDesktop, folder: string): Promise<Publisher> {
  const server: ChildProcess = spawn(process.execPath, [CLI, 'serve', folder, '--json'], {
    env: desktop.env(),
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  const lines = createInterface({ input: server.stdout! });
  const [line] = (await Promise.race([once(lines, 'line'), once(server, 'exit')])) as [unknown];
  if (typeof line !== 'string') throw new Error('civora-publish serve stopped before serving');
  const state = JSON.parse(line) as ServedState;
  return {
    state,
    siteFolder: (key) => join(folder, key),
    authorityFolder: join(desktop.root, 'data', 'fr.civora.publisher', 'authority'),
    stop: async () => {
      if (server.exitCode !== null || server.signalCode !== null) return;
      server.kill('SIGTERM');
      await once(server, 'exit');
    },
  };
}

const run = promisify(execFile);

/** Runs `civora-publish alert <args…>` with `--json` and gives what it printed. */
export async function alertCommand(desktop: PrivateDesktop, args: string[]): Promise<unknown> {
  const { stdout } = await run(process.execPath, [CLI, 'alert', ...args, '--json'], {
    env: desktop.env(),
  });
  return JSON.parse(stdout);
}
