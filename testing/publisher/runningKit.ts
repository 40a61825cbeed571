// The kit's long-running commands (serve, push serve) as webmasters run them: the built bin in a
// process of its own, which says with one JSON line on its standard output that it is ready.
import { spawn, type ChildProcess } from 'node:child_process';
import { once } from 'node:events';
import { join } from 'node:path';
import { createInterface } from 'node:readline';

export const KIT_BIN = join(
  import.meta.dirname,
  '..',
  '..',
  'publisher',
  'bin',
  'civora-publish.js',
);

export interface RunningKit<State> {
  /** What the command announced: its addresses. */
  state: State;
  /** What it wrote on its standard error so far. */
  stderr(): string;
  /** Sends SIGTERM and resolves to the exit status once it has ended. */
  stop(): Promise<number | null>;
}

/** Starts `civora-publish <args>` (with `--json` among them) and waits for its JSON line. */
export async function startKit<State>(
  args: string[],
  env: NodeJS.ProcessEnv = {},
): Promise<RunningKit<State>> {
  const child: ChildProcess = spawn(process.execPath, [KIT_BIN, ...args], {
    stdio: ['ignore', 'pipe', 'pipe'],
    env: { ...process.env, ...env },
  });
  let stderr = '';
  child.stderr!.setEncoding('utf8');
  child.stderr!.on('data', (chunk: string) => (stderr += chunk));
  const exited = once(child, 'exit') as Promise<[number | null, NodeJS.Signals | null]>;
  const line = await Promise.race([
    once(createInterface({ input: child.stdout! }), 'line').then(([text]) => text as string),
    exited.then(([code]) =>
      Promise.reject(new Error(`civora-publish ended with ${code}: ${stderr}`)),
    ),
  ]);
  return {
    state: JSON.parse(line) as State,
    stderr: () => stderr,
    async stop() {
      if (child.exitCode === null && child.signalCode === null) child.kill('SIGTERM');
      return (await exited)[0];
    },
  };
}
