// The README's run command, as a new user runs it on this machine's private desktop (with the
// test kind of the demo program, which the journeys build too, to save a build).
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { appendFileSync, existsSync, readdirSync, readFileSync } from 'node:fs';
import { createServer, type AddressInfo } from 'node:net';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { waitFor } from './hostDriver';
import { startPrivateDesktop, type PrivateDesktop } from './privateDesktop';

const ROOT = join(import.meta.dirname, '..', '..');
const STATE = join(ROOT, 'build', 'test', 'publisher.json');

let desktop: PrivateDesktop;

beforeAll(async () => {
  desktop = await startPrivateDesktop();
});

afterAll(async () => {
  await desktop?.close();
});

interface Run {
  pid: number;
  output(): string;
  exit: Promise<number | null>;
  /** Ends the script and everything it started, should a test fail half-way. */
  stop(): Promise<void>;
}

function runCommand(env: NodeJS.ProcessEnv): Run {
  let output = '';
  const log = join(desktop.root, 'run-command.log');
  const script = spawn('bash', [join(ROOT, 'scripts', 'run.sh')], {
    cwd: ROOT,
    env,
    stdio: ['ignore', 'pipe', 'pipe'],
    detached: true,
  });
  const collect = (chunk: Buffer) => {
    output += chunk.toString();
    appendFileSync(log, chunk);
  };
  script.stdout.on('data', collect);
  script.stderr.on('data', collect);
  const exit = once(script, 'exit').then(([code]) => code as number | null);
  return {
    pid: script.pid!,
    output: () => output,
    exit,
    stop: async () => {
      if (script.exitCode !== null || script.signalCode !== null) return;
      process.kill(-script.pid!, 'SIGTERM');
      await exit;
    },
  };
}

function childrenOf(pid: number): number[] {
  const path = `/proc/${pid}/task/${pid}/children`;
  if (!existsSync(path)) return [];
  return readFileSync(path, 'utf8').split(/\s+/).filter(Boolean).map(Number);
}

/** Every file of a folder, as text in both encodings the web view's storage may use. */
function storedText(folder: string): string {
  if (!existsSync(folder)) return '';
  let text = '';
  for (const entry of readdirSync(folder, { recursive: true, withFileTypes: true })) {
    if (!entry.isFile()) continue;
    try {
      const bytes = readFileSync(join(entry.parentPath, entry.name));
      text += bytes.toString('latin1') + bytes.toString('utf16le');
    } catch {
      // Replaced meanwhile.
    }
  }
  return text;
}

function running(pid: number): boolean {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
}

describe('the run command', () => {
  it('says so when there is no display', async () => {
    const run = runCommand(desktop.env({ DISPLAY: undefined }));
    expect(await run.exit).toBe(1);
    expect(run.output()).toContain('Civora needs a graphical display: DISPLAY is not set.');
  });

  it("says so when one of the publisher's ports is busy", async () => {
    const blocker = createServer().listen(0, '127.0.0.1');
    await once(blocker, 'listening');
    const port = (blocker.address() as AddressInfo).port;
    try {
      const run = runCommand(desktop.env({ CIVORA_DEMO_PORT: String(port) }));
      expect(await run.exit).toBe(1);
      expect(run.output()).toContain(
        `The demo publisher needs the ports ${port} to ${port + 4} of localhost, and one is busy.`,
      );
    } finally {
      blocker.close();
    }
  });

  it('opens the window on the demo authorities, and closing it stops the publisher', async () => {
    const run = runCommand(desktop.env({ CIVORA_BUILD_KIND: 'test', CIVORA_DEMO_PORT: '0' }));
    try {
      let exited = false;
      void run.exit.then(() => (exited = true));
      // Installing and building may take many minutes on a loaded machine.
      await waitFor(
        'the window opening',
        () => {
          if (exited) throw new Error('run.sh ended early');
          return run.output().includes('Closing the window stops the publisher.');
        },
        1_500_000,
      );
      const state = JSON.parse(readFileSync(STATE, 'utf8')) as { pid: number; backOffice: string };
      expect(run.output()).toContain(
        'npx civora-publish alert publish build/test/sites/saint-aubin-d-orsanne --level urgent',
      );
      expect(run.output()).toContain(`Or in the back office: ${state.backOffice}`);
      expect(state.backOffice).toMatch(/^https:\/\/localhost:\d+\/#jeton=\S+$/);

      // The picker lists the demo authorities once the page has stored the registry it read.
      await waitFor('the demo registry stored', () =>
        storedText(join(desktop.root, 'data', 'fr.civora.desktop')).includes(
          'saint-aubin-d-orsanne',
        ),
      );

      const program = await waitFor('the program', () =>
        childrenOf(run.pid).find((pid) =>
          readFileSync(`/proc/${pid}/cmdline`, 'utf8').includes('/host/civora'),
        ),
      );
      expect(running(state.pid)).toBe(true);
      // Asked to stop, as at logout, the program closes its window.
      process.kill(program, 'SIGTERM');
      expect(await run.exit).toBe(0);
      expect(running(state.pid)).toBe(false);
      expect(existsSync(STATE)).toBe(false);
    } catch (error) {
      throw new Error(`${String(error)}\n--- run.sh ---\n${run.output().slice(-6000)}`);
    } finally {
      await run.stop();
    }
  }, 1_800_000);
});
