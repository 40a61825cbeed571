// Push workers in child processes, so that a test can run several at once and kill one mid-work.
import type { WorkerProcessOptions } from '../../publisher/push/worker';
import { startFixture, type ChildFixture } from './childProcess';

export function startWorkerProcess(options: WorkerProcessOptions): Promise<ChildFixture> {
  return startFixture('workerProcess.fixture.ts', options);
}
