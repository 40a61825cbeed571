// Starts the real desktop program under WebKitGTK's own WebDriver server (WebKitWebDriver) and
// drives its window through webdriverio, a W3C WebDriver client.
import { spawn, type ChildProcess } from 'node:child_process';
import { once } from 'node:events';
import { closeSync, existsSync, openSync, readdirSync, readFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { remote } from 'webdriverio';
import type { PrivateDesktop } from '../../testing/desktop/privateDesktop';

/** How long a loaded machine may take to answer; nothing is asserted about how soon. */
export const PATIENCE = 90_000;

export type Browser = WebdriverIO.Browser;

async function freePort(): Promise<number> {
  const server = createServer();
  server.listen(0, '127.0.0.1');
  await once(server, 'listening');
  const address = server.address();
  server.close();
  await once(server, 'close');
  if (address === null || typeof address === 'string') throw new Error('no port');
  return address.port;
}

export async function waitFor<T>(
  what: string,
  probe: () => T | undefined | null | false | Promise<T | undefined | null | false>,
  timeout = PATIENCE,
): Promise<T> {
  const deadline = Date.now() + timeout;
  for (;;) {
    const value = await probe();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await sleep(200);
  }
}

function alive(child: ChildProcess): boolean {
  return child.exitCode === null && child.signalCode === null;
}

function childrenOf(pid: number): number[] {
  const path = `/proc/${pid}/task/${pid}/children`;
  if (!existsSync(path)) return [];
  return readFileSync(path, 'utf8').split(/\s+/).filter(Boolean).map(Number);
}

function running(pid: number): boolean {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
}

/** The processes of a process group: a program and the web view's helpers it started. */
export function groupMembers(group: number): number[] {
  const members: number[] = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      // pid (name) state ppid pgrp …; the name may hold spaces and parentheses.
      const [state, , pgrp] = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      if (Number(pgrp) === group && state !== 'Z') members.push(Number(entry));
    } catch {
      // Ended meanwhile.
    }
  }
  return members;
}

/**
 * Waits for every process of `group` to end, as the web view's helpers do shortly after their
 * program, and ends those that outlive the patience.
 */
async function groupEnded(group: number): Promise<void> {
  try {
    await waitFor('the programs to end', () => groupMembers(group).length === 0);
  } catch {
    for (const pid of groupMembers(group)) process.kill(pid, 'SIGKILL');
  }
}

/** Starts `command` in a process group of its own, output appended to `logPath`. */
function spawnGroup(command: string, args: string[], env: NodeJS.ProcessEnv, logPath: string) {
  const log = openSync(logPath, 'a');
  const child = spawn(command, args, { env, stdio: ['ignore', log, log], detached: true });
  closeSync(log);
  return child;
}

/** A WebKitWebDriver server of this desktop, its output and its program's in one log. */
export class HostDriver {
  private constructor(
    private readonly driver: ChildProcess,
    readonly port: number,
    readonly logPath: string,
  ) {}

  static async start(desktop: PrivateDesktop, logName: string): Promise<HostDriver> {
    const logPath = join(desktop.root, `${logName}.log`);
    // The port is chosen free just before the driver binds it; should another program take it
    // meanwhile, the driver stops at once and another port is tried.
    for (let attempt = 1; ; attempt++) {
      const port = await freePort();
      const driver = spawnGroup('WebKitWebDriver', [`--port=${port}`], desktop.env(), logPath);
      const ready = await waitFor('WebKitWebDriver', async () => {
        if (!alive(driver)) return 'stopped';
        try {
          return (await fetch(`http://127.0.0.1:${port}/status`)).ok && 'ready';
        } catch {
          return false;
        }
      });
      if (ready === 'ready') return new HostDriver(driver, port, logPath);
      if (attempt === 3)
        throw new Error(`WebKitWebDriver did not start: ${readFileSync(logPath, 'utf8')}`);
    }
  }

  /** Launches `binary` and opens a WebDriver session on its window. */
  async open(binary: string): Promise<Browser> {
    return remote({
      hostname: '127.0.0.1',
      port: this.port,
      path: '/',
      logLevel: 'silent',
      connectionRetryTimeout: PATIENCE,
      connectionRetryCount: 0,
      capabilities: {
        // WebKitWebDriver speaks classic WebDriver only.
        'wdio:enforceWebDriverClassic': true,
        'webkitgtk:browserOptions': { binary, args: [] },
      } as WebdriverIO.Capabilities,
    });
  }

  log(): string {
    return existsSync(this.logPath) ? readFileSync(this.logPath, 'utf8') : '';
  }

  /** The programs this driver launched that still run. */
  programs(): number[] {
    return childrenOf(this.driver.pid!);
  }

  /**
   * Stops the driver, asks a program it launched that still runs to close its window, and waits
   * for all of them to end.
   */
  async stop(): Promise<void> {
    const programs = this.programs();
    if (alive(this.driver)) {
      this.driver.kill('SIGTERM');
      await once(this.driver, 'exit');
    }
    for (const pid of programs) {
      if (running(pid)) process.kill(pid, 'SIGTERM');
    }
    await groupEnded(this.driver.pid!);
  }
}

/** One run of the program, from its start to its window being closed. */
export interface HostRun {
  browser: Browser;
  driver: HostDriver;
}

/** Starts `binary` on the desktop and opens its window for driving. */
export async function startHost(
  desktop: PrivateDesktop,
  binary: string,
  logName: string,
): Promise<HostRun> {
  const driver = await HostDriver.start(desktop, logName);
  try {
    return { browser: await driver.open(binary), driver };
  } catch (error) {
    await driver.stop();
    throw error;
  }
}

/** Closes the window as its user would, which ends the program, then stops the driver. */
export async function closeHost(run: HostRun): Promise<void> {
  try {
    await run.browser.deleteSession();
  } finally {
    await run.driver.stop();
  }
}

/** A program started as a user starts it, without a driver; its output goes to a log. */
export interface Program {
  /** Its process, which leads the process group of the web view's helpers. */
  readonly pid: number;
  log(): string;
  /** Its exit status once it ends. */
  readonly ended: Promise<number | null>;
  /** Asks the program to quit, as at logout, and waits for it to end. */
  stop(): Promise<void>;
}

export function launchProgram(
  desktop: PrivateDesktop,
  binary: string,
  logName: string,
  args: string[] = [],
): Program {
  const logPath = join(desktop.root, `${logName}.log`);
  const program = spawnGroup(binary, args, desktop.env(), logPath);
  const ended = once(program, 'exit').then(([code]) => code as number | null);
  return {
    pid: program.pid!,
    log: () => readFileSync(logPath, 'utf8'),
    ended,
    stop: async () => {
      if (alive(program)) program.kill('SIGTERM');
      await ended;
      await groupEnded(program.pid!);
    },
  };
}
