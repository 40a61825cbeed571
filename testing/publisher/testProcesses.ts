// Processes for the writer's tests: one that has ended, to leave its number in a stale lock,
// and publishers running in processes of their own.
import { spawn, type ChildProcessWithoutNullStreams } from 'node:child_process';
import { once } from 'node:events';
import { join } from 'node:path';
import { createInterface } from 'node:readline';

/** The number of a process that has ended. */
export async function endedPid(): Promise<number> {
  const child = spawn(process.execPath, ['-e', '']);
  await once(child, 'exit');
  return child.pid!;
}

export interface Publisher {
  /** Publishes an alert with that title; resolves to the process's answer line. */
  publish(title: string): Promise<string>;
  stop(): Promise<void>;
}

export async function startPublisher(site: string): Promise<Publisher> {
  const child: ChildProcessWithoutNullStreams = spawn(process.execPath, [
    '--import',
    'tsx',
    join(import.meta.dirname, 'publishEachLine.fixture.ts'),
    site,
  ]);
  const lines = createInterface({ input: child.stdout })[Symbol.asyncIterator]();
  return {
    async publish(title) {
      child.stdin.write(`${title}\n`);
      const { value, done } = await lines.next();
      if (done) throw new Error('the publishing process has ended');
      return value;
    },
    async stop() {
      child.stdin.end();
      if (child.exitCode === null) await once(child, 'exit');
    },
  };
}
