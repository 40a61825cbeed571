// The private desktop of private_desktop.py for tests written in TypeScript: the harness runs as
// a child process, told what to do and asked what its fake services saw through its standard
// streams, one JSON line a request and one a reply. Should this process die, the harness's
// standard input closes and it takes its desktop down.
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { rmSync } from 'node:fs';
import { join } from 'node:path';
import { createInterface } from 'node:readline';

const HARNESS = join(import.meta.dirname, 'private_desktop.py');

/** One notification as the fake service received it. */
export interface ShownNotification {
  /** The service's number for it, by which a test plays the user opening it. */
  id: number;
  app_name: string;
  app_icon: string;
  summary: string;
  body: string;
  /** The urgency hint: 0 low, 1 normal, 2 critical; null when not sent. */
  urgency: number | null;
}

export interface PrivateDesktop {
  readonly root: string;
  /** The environment a program of this desktop runs with, `extra` added (undefined removes). */
  env(extra?: Record<string, string | undefined>): NodeJS.ProcessEnv;
  notifications(): Promise<ShownNotification[]>;
  /** Takes the notification service off the bus, as on a desktop that has none. */
  stopNotifications(): Promise<void>;
  startNotifications(): Promise<void>;
  openedUrls(): Promise<string[]>;
  /** The program's windows that show, by their X identifiers. */
  windows(): Promise<string[]>;
  /** The program's question about running on with its window closed, when it shows. */
  dialogs(): Promise<string[]>;
  /** Gives `window` the keyboard focus, then presses `keys` (xdotool's names) in turn. */
  press(window: string, ...keys: string[]): Promise<void>;
  /** Plays the user opening the notification numbered `id`. */
  openNotification(id: number): Promise<void>;
  /**
   * Removes the program's per-user data and what it keeps in the user's config folder, so that
   * the next start is a first one.
   */
  forgetProfile(): void;
  close(): Promise<void>;
}

interface Started {
  root: string;
  env: Record<string, string>;
}

type Reply = { value: unknown } | { error: string };

export async function startPrivateDesktop(): Promise<PrivateDesktop> {
  // Debian's Python, which has the GObject bindings; the one on PATH may not.
  const harness = spawn('/usr/bin/python3', [HARNESS], { stdio: ['pipe', 'pipe', 'inherit'] });
  const exited = once(harness, 'exit');
  const lines = createInterface({ input: harness.stdout })[Symbol.asyncIterator]();
  const nextLine = async (): Promise<string> => {
    const { value, done } = await lines.next();
    if (done)
      throw new Error(`the private desktop ended (${harness.exitCode ?? harness.signalCode})`);
    return value;
  };

  const { root, env: desktopEnv } = JSON.parse(await nextLine()) as Started;

  // One request at a time, so that each reply is the answer to the request before it.
  let pending: Promise<unknown> = Promise.resolve();
  const call = <T>(name: string, ...args: unknown[]): Promise<T> => {
    const asked = pending.then(async () => {
      harness.stdin.write(`${JSON.stringify({ call: name, args })}\n`);
      const reply = JSON.parse(await nextLine()) as Reply;
      if ('error' in reply) throw new Error(`the private desktop's ${name}: ${reply.error}`);
      return reply.value as T;
    });
    pending = asked.catch(() => undefined);
    return asked;
  };

  return {
    root,
    env: (extra = {}) => {
      const result: NodeJS.ProcessEnv = { ...desktopEnv };
      for (const [key, value] of Object.entries(extra)) {
        if (value === undefined) delete result[key];
        else result[key] = value;
      }
      return result;
    },
    notifications: () => call<ShownNotification[]>('notifications'),
    stopNotifications: () => call<void>('stop_notifier'),
    startNotifications: () => call<void>('start_notifier'),
    openedUrls: () => call<string[]>('opened_urls'),
    windows: () => call<string[]>('windows'),
    dialogs: () => call<string[]>('dialogs'),
    press: (window, ...keys) => call<void>('press', window, ...keys),
    openNotification: (id) => call<void>('click_notification', id),
    forgetProfile: () => {
      for (const base of ['data', 'cache', 'config']) {
        rmSync(join(root, base, 'fr.civora.desktop'), { recursive: true, force: true });
      }
      rmSync(join(root, 'config', 'autostart', 'fr.civora.desktop.desktop'), { force: true });
    },
    close: async () => {
      if (harness.exitCode === null && harness.signalCode === null) harness.stdin.end();
      await exited;
    },
  };
}
