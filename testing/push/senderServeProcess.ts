// `push serve` and `push worker` in child processes, reaching the test's servers on loopback.
import type { PushServeOptions } from '../../publisher/serve/pushServer';
import type { WorkerServeOptions } from '../../publisher/serve/workerServer';
import { startFixture, type ChildFixture } from './childProcess';

export interface SenderServeProcess extends ChildFixture {
  /** Where /sante, /metriques (and, for push serve, the subscriptions) are answered. */
  listen: string;
}

async function start(argument: unknown): Promise<SenderServeProcess> {
  const child = await startFixture('senderServeProcess.fixture.ts', argument);
  return { ...child, listen: (JSON.parse(child.ready) as { listen: string }).listen };
}

export function startPushServeProcess(options: PushServeOptions): Promise<SenderServeProcess> {
  return start({ command: 'serve', options });
}

export function startPushWorkerProcess(options: WorkerServeOptions): Promise<SenderServeProcess> {
  return start({ command: 'worker', options });
}
