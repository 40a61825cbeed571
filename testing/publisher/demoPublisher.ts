// The demo served by the publisher's built bin in a process of its own, its alert sender pushing
// to a fake push service on loopback that the process trusts as Node trusts any authority
// (NODE_EXTRA_CA_CERTS). Everything lives in a temporary folder of the test's own.
import { execFile } from 'node:child_process';
import { cp, mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';
import type { ServedState } from '../../publisher/serve/server';
import { startFakePushService, type FakePushService } from '../push/fakePushService';
import { KIT_BIN, startKit, type RunningKit } from './runningKit';

const DEMO = join(import.meta.dirname, '..', '..', 'publisher', 'demo');
const run = promisify(execFile);

export interface DemoPublisher {
  pushService: FakePushService;
  /** The publisher's local authority (PEM), to reach it over HTTPS. */
  ca: string;
  /** What the running publisher announced. */
  state(): ServedState;
  /** The folder of a served site. */
  folder(key: string): string;
  /** Publishes an alert with the command line; resolves to the alert written. */
  publish(
    key: string,
    options: { level: string; title: string; text: string },
  ): Promise<{ id: number; start: string }>;
  /** Stops the publisher (SIGTERM); resolves to its exit status. */
  stop(): Promise<number | null>;
  /** Starts it again on the same folders and data. */
  restart(): Promise<void>;
  /** Stops everything and removes the folder. */
  close(): Promise<void>;
}

export async function startDemoPublisher(): Promise<DemoPublisher> {
  const root = await mkdtemp(join(tmpdir(), 'demo-publisher-'));
  const sites = join(root, 'sites');
  await cp(DEMO, sites, { recursive: true });
  const pushService = await startFakePushService();
  const pushCa = join(root, 'push-ca.pem');
  await writeFile(pushCa, pushService.ca);
  const start = () =>
    startKit<ServedState>(['serve', sites, '--data-dir', join(root, 'data'), '--json'], {
      NODE_EXTRA_CA_CERTS: pushCa,
    });
  let publisher: RunningKit<ServedState> | null = await start();
  const ca = await readFile(publisher.state.ca, 'utf8');
  const folder = (key: string) => join(sites, key);
  return {
    pushService,
    ca,
    state: () => publisher!.state,
    folder,
    async publish(key, { level, title, text }) {
      const args = ['--level', level, '--title', title, '--text', text, '--json'];
      const { stdout } = await run(process.execPath, [
        KIT_BIN,
        'alert',
        'publish',
        folder(key),
        ...args,
      ]);
      return JSON.parse(stdout) as { id: number; start: string };
    },
    async stop() {
      const status = (await publisher?.stop()) ?? null;
      publisher = null;
      return status;
    },
    async restart() {
      await publisher?.stop();
      publisher = await start();
    },
    async close() {
      await publisher?.stop();
      await pushService.close();
      await rm(root, { recursive: true, force: true });
    },
  };
}
