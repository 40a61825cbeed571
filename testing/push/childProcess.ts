// Runs a fixture script of the test support in a process of its own, and reads the one line it
// prints once ready: the sender, to kill it mid-work; the fake push service, to give it a
// processor of its own in measurements.
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { join } from 'node:path';
import { createInterface } from 'node:readline';

export interface ChildFixture {
  /** The line the fixture printed once ready. */
  ready: string;
  /** Ends it at once, as a crash or `kill -9` would. */
  kill(): Promise<void>;
  /** Asks it to end (SIGTERM), and waits until it has. */
  stop(): Promise<void>;
}

export async function startFixture(script: string, argument: unknown): Promise<ChildFixture> {
  const child = spawn(
    process.execPath,
    ['--import', 'tsx', join(import.meta.dirname, script), JSON.stringify(argument)],
    { stdio: ['ignore', 'pipe', 'inherit'] },
  );
  const lines = createInterface({ input: child.stdout })[Symbol.asyncIterator]();
  const { value, done } = await lines.next();
  if (done) throw new Error(`${script} ended before it was ready`);
  const end = async (signal: NodeJS.Signals) => {
    if (child.exitCode !== null || child.signalCode !== null) return;
    const exited = once(child, 'exit');
    child.kill(signal);
    await exited;
  };
  return {
    ready: value,
    kill: () => end('SIGKILL'),
    stop: () => end('SIGTERM'),
  };
}
