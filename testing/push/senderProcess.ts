// Starts the alert sender in a child process, so that a test can kill it mid-work.
import { spawn, type ChildProcess } from 'node:child_process';
import { once } from 'node:events';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import type { SenderOptions } from '../../publisher/push/sender';

export interface SenderProcess {
  /** Ends it at once, as a crash or `kill -9` would. */
  kill(): Promise<void>;
}

export async function startSenderProcess(options: SenderOptions): Promise<SenderProcess> {
  const child: ChildProcess = spawn(
    process.execPath,
    [
      '--import',
      'tsx',
      join(import.meta.dirname, 'senderProcess.fixture.ts'),
      JSON.stringify(options),
    ],
    { stdio: ['ignore', 'pipe', 'inherit'] },
  );
  const lines = createInterface({ input: child.stdout! })[Symbol.asyncIterator]();
  const { value, done } = await lines.next();
  if (done || value !== 'started') throw new Error(`the sender process did not start: ${value}`);
  return {
    async kill() {
      const exited = once(child, 'exit');
      child.kill('SIGKILL');
      await exited;
    },
  };
}
