// The README's run command, as a new user runs it on this machine's private desktop (with the
// test kind of the demo program, which the journeys build too, to save a build).
import { execFile, spawn } from 'node:child_process';
import { once } from 'node:events';
import {
  appendFileSync,
  existsSync,
  readdirSync,
  readFileSync,
  statSync,
  writeFileSync,
} from 'node:fs';
import { get } from 'node:https';
import { createServer, type AddressInfo, type Server } from 'node:net';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { waitFor } from './hostDriver';
import { startPrivateDesktop, type PrivateDesktop } from '../../testing/desktop/privateDesktop';

const ROOT = join(import.meta.dirname, '..', '..');
const BUILD = join(ROOT, 'build', 'test');
const CLI = join(ROOT, 'publisher', 'bin', 'civora-publish.js');
/** The publisher's ports for the demo data: registry, three sites, back office. */
const PORT_COUNT = 5;

let desktop: PrivateDesktop;
/** First of five free ports, on which runs that must meet (or share a build) serve. */
let firstPort: number;

async function listen(port: number): Promise<Server | null> {
  const server = createServer();
  return new Promise((resolve) => {
    server.once('error', () => resolve(null));
    server.listen(port, '127.0.0.1', () => resolve(server));
  });
}

/** A free port whose next ones are free too, read back from the system (no fixed port). */
async function freePorts(count: number): Promise<number> {
  for (;;) {
    const held = [await listen(0)];
    const first = (held[0]!.address() as AddressInfo).port;
    for (let port = first + 1; port < first + count && port < 65536; port++) {
      held.push(await listen(port));
    }
    await Promise.all(
      held.flatMap((server) => (server ? [new Promise((done) => server.close(done))] : [])),
    );
    if (held.length === count && held.every(Boolean)) return first;
  }
}

beforeAll(async () => {
  desktop = await startPrivateDesktop();
  firstPort = await freePorts(PORT_COUNT);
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

function runCommand(env: NodeJS.ProcessEnv, args: string[] = []): Run {
  let output = '';
  const log = join(desktop.root, 'run-command.log');
  const script = spawn('bash', [join(ROOT, 'scripts', 'run.sh'), ...args], {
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

/** The processes whose command line names `text`. */
function processesNaming(text: string): number[] {
  return readdirSync('/proc')
    .filter((entry) => /^\d+$/.test(entry))
    .filter((pid) => {
      try {
        return readFileSync(`/proc/${pid}/cmdline`, 'utf8').includes(text);
      } catch {
        return false; // ended meanwhile
      }
    })
    .map(Number);
}

function running(pid: number): boolean {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
}

/** The folder a run works in, named after the script's process. */
const runFolder = (run: Run) => join(BUILD, 'runs', String(run.pid));

interface RunState {
  pid: number;
  backOffice: string;
  ca: string;
  sites: Record<string, string>;
}

const readState = (run: Run) =>
  JSON.parse(readFileSync(join(runFolder(run), 'publisher.json'), 'utf8')) as RunState;

/** Waits until the run has printed its instructions and started the program. */
async function windowOpened(run: Run): Promise<number> {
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
  return waitFor('the program', () =>
    childrenOf(run.pid).find((pid) =>
      readFileSync(`/proc/${pid}/cmdline`, 'utf8').includes('/host/civora'),
    ),
  );
}

/** What an HTTPS address answers, trusting the run's local authority. */
function fetchText(url: string, ca: string): Promise<string> {
  return new Promise((resolve, reject) => {
    get(url, { ca: readFileSync(ca) }, (response) => {
      let body = '';
      response.setEncoding('utf8');
      response.on('data', (chunk: string) => (body += chunk));
      response.on('end', () => resolve(body));
    }).on('error', reject);
  });
}

const withOutput = (run: Run, error: unknown) =>
  new Error(`${String(error)}\n--- run.sh ---\n${run.output().slice(-6000)}`);

const buildDemo = async (registry: string) => {
  const { stdout, stderr } = await promisify(execFile)(
    'bash',
    [join(ROOT, 'scripts', 'build-demo.sh'), registry, 'test'],
    { cwd: ROOT, maxBuffer: 64 * 1024 * 1024 },
  );
  return stdout + stderr;
};

const mtime = (path: string) => statSync(path).mtimeMs;

describe('the run command', () => {
  it('says so when there is no display', async () => {
    const run = runCommand(desktop.env({ DISPLAY: undefined }));
    expect(await run.exit).toBe(1);
    expect(run.output()).toContain('Civora needs a graphical display: DISPLAY is not set.');
  });

  it('refuses arguments, which the program would not read', async () => {
    const run = runCommand(desktop.env(), ['--port', '8443']);
    expect(await run.exit).toBe(2);
    expect(run.output()).toContain(
      'run.sh takes no arguments; its settings are the variables CIVORA_DEMO_PORT, CIVORA_BUILD_KIND and CIVORA_PUBLISHER_WAIT',
    );
  });

  it('gives up on a publisher that does not start in time, and ends it', async () => {
    // A publisher that never serves: its Node process stops before the kit's code runs.
    const stall = join(desktop.root, 'stall.cjs');
    writeFileSync(
      stall,
      "if (process.argv.includes('serve')) Atomics.wait(new Int32Array(new SharedArrayBuffer(4)), 0, 0);\n",
    );
    const run = runCommand(
      desktop.env({
        CIVORA_DEMO_PORT: '0',
        CIVORA_PUBLISHER_WAIT: '2',
        NODE_OPTIONS: `--require ${stall}`,
      }),
    );
    try {
      expect(await run.exit).toBe(1);
      expect(run.output()).toContain('The demo publisher did not start within 2 s;');
      expect(run.output()).toContain('CIVORA_PUBLISHER_WAIT=<seconds> bash');
      expect(existsSync(runFolder(run))).toBe(false);
      expect(processesNaming(join(runFolder(run), 'sites'))).toEqual([]);
    } finally {
      await run.stop();
    }
  }, 300_000);

  it("says so when one of the publisher's ports is busy, before making anything", async () => {
    const blocker = createServer().listen(0, '127.0.0.1');
    await once(blocker, 'listening');
    const port = (blocker.address() as AddressInfo).port;
    try {
      const run = runCommand(desktop.env({ CIVORA_DEMO_PORT: String(port) }));
      expect(await run.exit).toBe(1);
      expect(run.output()).toContain(
        `The demo publisher needs the ports ${port} to ${port + 4} of localhost, and one is busy.\n` +
          "Civora's demo may already be running: close its window first.",
      );
      expect(existsSync(runFolder(run))).toBe(false);
    } finally {
      blocker.close();
    }
  });

  it('builds again only when an input of the build changed', async () => {
    const program = join(BUILD, 'host', 'civora');
    const page = join(BUILD, 'dist', 'index.html');
    const other = `https://localhost:${firstPort + 1}`;
    const registry = `https://localhost:${firstPort}`;
    await buildDemo(other);

    const before = [mtime(program), mtime(page)];
    const again = await buildDemo(other);
    expect(again).toContain('The page in build/test/dist is up to date.');
    expect(again).toContain('The desktop program build/test/host/civora is up to date.');
    expect(again).not.toContain('==> Building');
    expect([mtime(program), mtime(page)]).toEqual(before);

    // The registry the page reads is one of its inputs; the page is stored inside the program.
    const changed = await buildDemo(registry);
    expect(changed).toContain(`==> Building the page for the registry ${registry} (vite)…`);
    expect(changed).toContain('==> Building the desktop program in build/test/host');
    expect(readFileSync(page, 'utf8')).toContain(registry);
    expect(mtime(program)).toBeGreaterThan(before[0]!);
  }, 1_800_000);

  it('opens the window on the demo authorities, and closing it stops the publisher', async () => {
    const run = runCommand(
      desktop.env({ CIVORA_BUILD_KIND: 'test', CIVORA_DEMO_PORT: String(firstPort) }),
    );
    try {
      const program = await windowOpened(run);
      const state = readState(run);
      const sites = join(runFolder(run), 'sites');
      const output = run.output();
      // Built by the test above for this registry: nothing to build again.
      expect(output).toContain('The desktop program build/test/host/civora is up to date.');
      // The instructions come last, set apart, with commands that work from any folder.
      const instructions = output.slice(output.indexOf('─'.repeat(78)));
      expect(instructions).toContain(
        `  node ${CLI} alert publish ${sites}/saint-aubin-d-orsanne \\\n` +
          '    --level urgent --title "Route barrée"',
      );
      expect(instructions).toContain(
        `Or in the back office: ${state.backOffice}\n` +
          '  Browsers refuse its certificate until you run, once:\n' +
          `    node ${CLI} trust\n`,
      );
      expect(instructions).not.toContain('up to date');
      expect(state.backOffice).toMatch(/^https:\/\/localhost:\d+\/#jeton=\S+$/);

      // The picker lists the demo authorities once the page has stored the registry it read.
      await waitFor('the demo registry stored', () =>
        storedText(join(desktop.root, 'data', 'fr.civora.desktop')).includes(
          'saint-aubin-d-orsanne',
        ),
      );

      expect(running(state.pid)).toBe(true);
      // Asked to stop, as at logout, the program closes its window.
      process.kill(program, 'SIGTERM');
      expect(await run.exit).toBe(0);
      expect(running(state.pid)).toBe(false);
      // The run's copy of the sites goes with it.
      expect(existsSync(runFolder(run))).toBe(false);
    } catch (error) {
      throw withOutput(run, error);
    } finally {
      await run.stop();
    }
  }, 1_800_000);

  it('started again while it runs, leaves the running demo and its alerts alone', async () => {
    const env = desktop.env({ CIVORA_BUILD_KIND: 'test', CIVORA_DEMO_PORT: String(firstPort) });
    const first = runCommand(env);
    try {
      const program = await windowOpened(first);
      const state = readState(first);
      const site = join(runFolder(first), 'sites', 'saint-aubin-d-orsanne');
      await promisify(execFile)(
        process.execPath,
        [CLI, 'alert', 'publish', site, '--level', 'urgent', '--title', 'Pont de la Sorgue fermé'],
        { env },
      );
      const alerts = join(site, 'app', 'alerts.json');
      const published = readFileSync(alerts, 'utf8');
      expect(published).toContain('Pont de la Sorgue fermé');

      const second = runCommand(env);
      expect(await second.exit).toBe(1);
      expect(second.output()).toContain(
        "Civora's demo may already be running: close its window first.",
      );
      expect(existsSync(runFolder(second))).toBe(false);

      // Untouched on disk, and still what the first run's publisher serves.
      expect(readFileSync(alerts, 'utf8')).toBe(published);
      const served = await fetchText(
        new URL('app/alerts.json', state.sites['saint-aubin-d-orsanne']).href,
        state.ca,
      );
      expect(served).toContain('Pont de la Sorgue fermé');
      expect(running(state.pid)).toBe(true);

      process.kill(program, 'SIGTERM');
      expect(await first.exit).toBe(0);
    } catch (error) {
      throw withOutput(first, error);
    } finally {
      await first.stop();
    }
  }, 1_800_000);
});
