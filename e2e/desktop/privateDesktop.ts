// A desktop of its own for the real program: a private X server (Xvfb), a private session bus
// on which a fake notification service records what it is asked to show, a fake default
// browser (and mail and telephone application) that records the addresses it is given, and a
// private home. Nothing of the machine's
// own desktop, bus or profile is reached.
import { spawn, type ChildProcess } from 'node:child_process';
import { once } from 'node:events';
import {
  chmodSync,
  existsSync,
  mkdirSync,
  mkdtempSync,
  readFileSync,
  rmSync,
  writeFileSync,
} from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import type { Readable } from 'node:stream';

const FAKE_NOTIFICATIONS = join(
  import.meta.dirname,
  '..',
  '..',
  'host',
  'tests',
  'desktop',
  'fake_notifications.py',
);

// No service directory anyone installed: nothing but our fake answers for notifications.
const BUS_CONFIG = (root: string) => `<!DOCTYPE busconfig PUBLIC
 "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=${root}/bus</listen>
  <auth>EXTERNAL</auth>
  <servicedir>${root}/no-services</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
`;

/** One notification as the fake service received it. */
export interface ShownNotification {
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
  notifications(): ShownNotification[];
  /** Takes the notification service off the bus, as on a desktop that has none. */
  stopNotifications(): Promise<void>;
  startNotifications(): Promise<void>;
  openedUrls(): string[];
  /** Removes the program's per-user data, so that the next start is a first one. */
  forgetProfile(): void;
  close(): Promise<void>;
}

async function firstLine(stream: Readable, what: string): Promise<string> {
  const lines = createInterface({ input: stream });
  const line = await Promise.race([
    once(lines, 'line').then(([text]) => String(text)),
    once(stream, 'close').then(() => ''),
  ]);
  lines.close();
  if (!line.trim()) throw new Error(`${what} did not start`);
  return line.trim();
}

export async function startPrivateDesktop(): Promise<PrivateDesktop> {
  const root = mkdtempSync(join(tmpdir(), 'civora-journeys-'));
  const services: ChildProcess[] = [];
  const folders = ['home', 'data/applications', 'config', 'cache', 'runtime', 'no-services'];
  for (const folder of folders) mkdirSync(join(root, folder), { recursive: true });
  chmodSync(join(root, 'runtime'), 0o700);
  const notificationLog = join(root, 'notifications.jsonl');
  const urlLog = join(root, 'opened-urls.txt');
  let display = '';
  let busAddress = '';
  let notifier: ChildProcess | null = null;

  const env = (extra: Record<string, string | undefined> = {}): NodeJS.ProcessEnv => {
    const result: NodeJS.ProcessEnv = {};
    for (const [key, value] of Object.entries(process.env)) {
      if (!/^(XDG_|DBUS_|WAYLAND_|CIVORA_|WEBKIT_)/.test(key)) result[key] = value;
    }
    Object.assign(result, {
      DISPLAY: display,
      DBUS_SESSION_BUS_ADDRESS: busAddress,
      HOME: join(root, 'home'),
      XDG_DATA_HOME: join(root, 'data'),
      XDG_CONFIG_HOME: join(root, 'config'),
      XDG_CACHE_HOME: join(root, 'cache'),
      XDG_RUNTIME_DIR: join(root, 'runtime'),
      GDK_BACKEND: 'x11',
      GSETTINGS_BACKEND: 'memory',
      NO_AT_BRIDGE: '1',
      LANG: 'C.UTF-8',
      CIVORA_LOG_REQUESTS: '1',
    });
    for (const [key, value] of Object.entries(extra)) {
      if (value === undefined) delete result[key];
      else result[key] = value;
    }
    return result;
  };

  const startNotifications = async () => {
    if (notifier && notifier.exitCode === null && notifier.signalCode === null) return;
    const service = spawn('/usr/bin/python3', [FAKE_NOTIFICATIONS, notificationLog], {
      env: env(),
      stdio: ['ignore', 'pipe', 'inherit'],
    });
    services.push(service);
    notifier = service;
    if ((await firstLine(service.stdout!, 'the fake notification service')) !== 'ready') {
      throw new Error('the fake notification service did not own its name');
    }
  };

  const stopNotifications = async () => {
    const service = notifier;
    notifier = null;
    if (!service || service.exitCode !== null || service.signalCode !== null) return;
    service.kill('SIGTERM');
    await once(service, 'exit');
  };

  const close = async () => {
    for (const service of services.reverse()) {
      if (service.exitCode !== null || service.signalCode !== null) continue;
      service.kill('SIGTERM');
      await once(service, 'exit');
    }
    // The web view's helper processes may still be writing their caches as they end.
    rmSync(root, { recursive: true, force: true, maxRetries: 50, retryDelay: 200 });
  };

  try {
    const xvfb = spawn(
      'Xvfb',
      ['-displayfd', '3', '-screen', '0', '1280x1024x24', '-nolisten', 'tcp', '-noreset'],
      { stdio: ['ignore', 'ignore', 'ignore', 'pipe'] },
    );
    services.push(xvfb);
    display = `:${await firstLine(xvfb.stdio[3] as Readable, 'Xvfb')}`;

    const configPath = join(root, 'session.conf');
    writeFileSync(configPath, BUS_CONFIG(root));
    const bus = spawn(
      'dbus-daemon',
      [`--config-file=${configPath}`, '--nofork', '--print-address=1'],
      { stdio: ['ignore', 'pipe', 'ignore'] },
    );
    services.push(bus);
    busAddress = await firstLine(bus.stdout!, 'dbus-daemon');

    await startNotifications();

    // The default browser, mail and telephone application, for GIO: a desktop entry named as the
    // handler of these schemes, which records the addresses it is given.
    const recorder = join(root, 'record-url');
    writeFileSync(recorder, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${urlLog}'\n`, { mode: 0o755 });
    const types = ['http', 'https', 'mailto', 'tel'].map((scheme) => `x-scheme-handler/${scheme}`);
    writeFileSync(
      join(root, 'data/applications/civora-test-browser.desktop'),
      '[Desktop Entry]\nType=Application\nName=Test browser\nNoDisplay=true\n' +
        `Exec=${recorder} %u\nMimeType=${types.join(';')};\n`,
    );
    writeFileSync(
      join(root, 'config/mimeapps.list'),
      '[Default Applications]\n' +
        types.map((type) => `${type}=civora-test-browser.desktop\n`).join(''),
    );
  } catch (error) {
    await close();
    throw error;
  }

  return {
    root,
    env,
    notifications: () =>
      existsSync(notificationLog)
        ? readFileSync(notificationLog, 'utf8')
            .split('\n')
            .filter(Boolean)
            .map((line) => JSON.parse(line) as ShownNotification)
        : [],
    stopNotifications,
    startNotifications,
    openedUrls: () =>
      existsSync(urlLog) ? readFileSync(urlLog, 'utf8').split('\n').filter(Boolean) : [],
    forgetProfile: () => {
      for (const base of ['data', 'cache']) {
        rmSync(join(root, base, 'fr.civora.desktop'), { recursive: true, force: true });
      }
    },
    close,
  };
}
