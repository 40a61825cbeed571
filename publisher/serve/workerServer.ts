// A `push worker` process: it sends its share of the pushes, reads its share of the documents read
// from afar, and, given a listen address, answers /sante and /metriques there with the counters of
// its own process (the gauges read the database every process shares).
import { senderMetrics, type ObservedStore, type SenderMetrics } from '../push/metrics';
import type { PushStore } from '../push/pushStore';
import { runWorker, type PushWorker, type WorkerProcessOptions } from '../push/worker';
import { serveObservability } from './observability';

export interface WorkerServeOptions extends Omit<WorkerProcessOptions, 'readCounters' | 'onStep'> {
  /** Where /sante and /metriques are answered; nowhere when not given. */
  listen?: { host: string; port: number } | null;
}

export interface WorkerServed {
  worker: PushWorker & { store: PushStore };
  /** Where /sante and /metriques are answered, as http://host:port; null when nowhere. */
  listen: string | null;
  metrics: SenderMetrics;
  stop(): Promise<void>;
}

export async function serveWorker(options: WorkerServeOptions): Promise<WorkerServed> {
  const { listen, ...workerOptions } = options;
  let store: ObservedStore | null = null;
  const metrics = senderMetrics({
    health: () => store!.health(),
    subscriptionTotal: () => store!.subscriptionTotal(),
  });
  const worker = await runWorker({
    ...workerOptions,
    readCounters: metrics,
    onStep: (delivery, step) => metrics.countPush(delivery.endpoint, step),
  });
  store = worker.store;
  let observability: Awaited<ReturnType<typeof serveObservability>> | null = null;
  try {
    if (listen) {
      observability = await serveObservability(listen.host, listen.port, {
        store,
        metrics: metrics.metrics,
      });
    }
  } catch (error) {
    await worker.stop();
    throw error;
  }
  return {
    worker,
    listen: observability?.listen ?? null,
    metrics,
    async stop() {
      await observability?.close();
      await worker.stop();
    },
  };
}
