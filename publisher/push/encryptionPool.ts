// Encrypts pushes on worker threads. Encryption (a fresh key agreement for every message) is the
// largest part of a push's processor time; done beside the thread that writes the requests and
// records the answers, a fan-out goes as fast as the slower of the two instead of their sum.
// Each worker runs web-push itself; the pushes asked for in one turn go to a worker together,
// so that the cost of passing messages between threads is paid once per turn, not per push.
import { createRequire } from 'node:module';
import { availableParallelism } from 'node:os';
import { Worker } from 'node:worker_threads';
import type webPush from 'web-push';

export interface EncryptionJob {
  subscription: webPush.PushSubscription;
  payload: string;
  options: webPush.RequestOptions;
}

/**
 * What web-push made of a job: the request's headers and body, or why it was not made: `refused`
 * when web-push refused the job (it would again), not when the pool failed to run it.
 */
export type EncryptionResult =
  { headers: Record<string, string | number>; body: Buffer } | { error: Error; refused: boolean };

export interface EncryptionPool {
  requestDetails(job: EncryptionJob): Promise<EncryptionResult>;
  close(): void;
}

// Plain JavaScript evaluated by the worker: the same text runs from the sources and from the
// bundle, where no file of its own would sit beside the bundle.
const WORKER_SOURCE = `
const { parentPort, workerData } = require('node:worker_threads');
const webPush = require(workerData.webPush);
parentPort.on('message', (jobs) => {
  parentPort.postMessage(
    jobs.map((job) => {
      try {
        const { headers, body } = webPush.generateRequestDetails(job.subscription, job.payload, job.options);
        return { headers, body };
      } catch (error) {
        return { error: error instanceof Error ? error.message : String(error) };
      }
    }),
  );
});
`;

type Reply = { headers: Record<string, string | number>; body: Uint8Array } | { error: string };

interface Thread {
  worker: Worker;
  /** The callbacks of the batches sent to it and not answered yet, oldest first. */
  batches: ((replies: Reply[] | Error) => void)[];
  jobs: number;
}

/** One thread for each processor but the one the sender's own thread uses; at least one. */
export function defaultEncryptionThreads(): number {
  return Math.max(1, Math.min(4, availableParallelism() - 1));
}

export function createEncryptionPool(threads = defaultEncryptionThreads()): EncryptionPool {
  const webPushPath = createRequire(import.meta.url).resolve('web-push');
  const pool: (Thread | null)[] = Array.from({ length: threads }, () => null);
  let waiting: { job: EncryptionJob; resolve: (result: EncryptionResult) => void }[] = [];
  let scheduled = false;
  let closed = false;

  const spawn = (index: number): Thread => {
    const worker = new Worker(WORKER_SOURCE, { eval: true, workerData: { webPush: webPushPath } });
    // An idle pool never keeps the process alive; the sender closes it when it stops.
    worker.unref();
    const thread: Thread = { worker, batches: [], jobs: 0 };
    worker.on('message', (replies: Reply[]) => {
      thread.jobs -= replies.length;
      thread.batches.shift()?.(replies);
    });
    // A thread that died takes its batches with it: they fail like a network error, to be tried
    // again later, and the next batch starts a new thread.
    const died = (error: Error) => {
      if (pool[index] === thread) pool[index] = null;
      for (const answer of thread.batches.splice(0)) answer(error);
    };
    worker.on('error', died);
    worker.on('exit', () => died(new Error('le fil de chiffrement s’est arrêté')));
    pool[index] = thread;
    return thread;
  };

  const dispatch = () => {
    scheduled = false;
    const batch = waiting;
    waiting = [];
    if (batch.length === 0) return;
    // The least busy thread gets the turn's pushes.
    let index = 0;
    for (let i = 1; i < pool.length; i += 1) {
      if ((pool[i]?.jobs ?? 0) < (pool[index]?.jobs ?? 0)) index = i;
    }
    const thread = pool[index] ?? spawn(index);
    thread.jobs += batch.length;
    thread.batches.push((replies) => {
      batch.forEach(({ resolve }, i) => {
        if (replies instanceof Error) {
          resolve({ error: replies, refused: false });
          return;
        }
        const reply = replies[i]!;
        resolve(
          'error' in reply
            ? { error: new Error(reply.error), refused: true }
            : {
                headers: reply.headers,
                body: Buffer.from(reply.body.buffer, reply.body.byteOffset, reply.body.length),
              },
        );
      });
    });
    thread.worker.postMessage(batch.map(({ job }) => job));
  };

  return {
    requestDetails(job) {
      if (closed) {
        return Promise.resolve({ error: new Error('le chiffrement est arrêté'), refused: false });
      }
      return new Promise((resolve) => {
        waiting.push({ job, resolve });
        if (!scheduled) {
          scheduled = true;
          setImmediate(dispatch);
        }
      });
    },
    close() {
      closed = true;
      for (const thread of pool) void thread?.worker.terminate();
    },
  };
}
