// The page's side of registry preparation: each text goes to the registry worker, and what comes
// back is made into records in short steps. Where no worker starts, or one fails, the same work
// runs on the page's thread in short steps, with the same result. Jobs run one at a time, in the
// order asked, so each refresh is compared with the list that came before it.
import type { Registry } from '@civora/documents';
import type { PreparedParts, RegistryAnswer, RegistryJob } from './registryJob';
import { prepareDocument, prepareStored, steppedEngine, type Prepared } from './registryPrep';
import { registryFromParts } from './registryParts';
import { buildSearchIndexSteps, indexFromParts, type IndexParts, type SearchIndex } from './search';
import { inSlices } from './slices';
import { sortSteps } from './sortSteps';

/** A registry ready to apply. */
export interface ReadyRegistry {
  registry: Registry;
  /** The text to store, or null when the stored copy already is this list. */
  stored: string | null;
}

type Job = { kind: 'stored'; text: string } | { kind: 'document'; bytes: ArrayBuffer };

export type WorkerStarter = () => Worker;

export class RegistryWork {
  private worker: Worker | null | undefined;
  private next = 1;
  private readonly waiting = new Map<number, (answer: RegistryAnswer | null) => void>();
  private queue: Promise<unknown> = Promise.resolve();
  /** What the list last prepared was made from. */
  private known: string | null = null;
  /** Index parts that came with a list from the worker, until the picker asks for them. */
  private readonly indexes = new WeakMap<Registry, IndexParts>();

  /** `startWorker` may throw, or give a worker that fails: the page's thread then does the work. */
  constructor(private readonly startWorker: WorkerStarter | null) {}

  /** The stored copy's list, or null when its text holds none. */
  stored(text: string): Promise<ReadyRegistry | null> {
    return this.enqueue({ kind: 'stored', text }) as Promise<ReadyRegistry | null>;
  }

  /** A document's list, `unchanged` when it is the one the last list was made from, or null. */
  document(bytes: ArrayBuffer): Promise<ReadyRegistry | 'unchanged' | null> {
    return this.enqueue({ kind: 'document', bytes });
  }

  /** The search index of a registry, made here in short steps unless the worker made it. */
  index(registry: Registry, previous?: SearchIndex): Promise<SearchIndex> {
    const parts = this.indexes.get(registry);
    return inSlices(
      parts
        ? indexFromParts(registry, parts)
        : buildSearchIndexSteps(registry, previous, sortSteps),
    );
  }

  private enqueue(job: Job): Promise<ReadyRegistry | 'unchanged' | null> {
    const run = this.queue.then(() => this.run(job));
    this.queue = run.catch(() => {});
    return run;
  }

  private async run(job: Job): Promise<ReadyRegistry | 'unchanged' | null> {
    const answer = await this.ask(job);
    const outcome = answer ? await this.fromParts(answer.outcome) : await this.here(job);
    if (outcome !== null && outcome !== 'unchanged') this.known = outcome.source;
    else if (job.kind === 'stored') this.known = null;
    return outcome === null || outcome === 'unchanged'
      ? outcome
      : { registry: outcome.registry, stored: outcome.stored };
  }

  private here(job: Job): Promise<Prepared | 'unchanged' | null> {
    return inSlices(
      job.kind === 'stored'
        ? prepareStored(job.text, steppedEngine, false)
        : prepareDocument(new Uint8Array(job.bytes), this.known, steppedEngine, false),
    );
  }

  private async fromParts(
    outcome: PreparedParts | 'unchanged' | null,
  ): Promise<Prepared | 'unchanged' | null> {
    if (outcome === null || outcome === 'unchanged') return outcome;
    const registry = await inSlices(registryFromParts(outcome.registry));
    if (outcome.index) this.indexes.set(registry, outcome.index);
    return { registry, index: null, source: outcome.source, stored: outcome.stored };
  }

  /** The worker's answer, or null when there is no worker or it failed. */
  private ask(job: Job): Promise<RegistryAnswer | null> {
    const worker = this.started();
    if (!worker) return Promise.resolve(null);
    const id = this.next++;
    // The bytes are copied, not handed over: should the worker fail, they are read here.
    const message: RegistryJob =
      job.kind === 'stored' ? { id, ...job } : { id, ...job, known: this.known };
    return new Promise((resolve) => {
      this.waiting.set(id, resolve);
      try {
        worker.postMessage(message);
      } catch {
        this.fail();
      }
    });
  }

  private started(): Worker | null {
    if (this.worker !== undefined) return this.worker;
    try {
      const worker = this.startWorker?.() ?? null;
      worker?.addEventListener('message', (event: MessageEvent<RegistryAnswer>) => {
        const resolve = this.waiting.get(event.data.id);
        this.waiting.delete(event.data.id);
        resolve?.(event.data);
      });
      worker?.addEventListener('error', () => this.fail());
      worker?.addEventListener('messageerror', () => this.fail());
      this.worker = worker;
    } catch {
      this.worker = null;
    }
    return this.worker;
  }

  /** The worker is given up for good; what it was asked is done here instead. */
  private fail(): void {
    this.worker?.terminate();
    this.worker = null;
    for (const resolve of this.waiting.values()) resolve(null);
    this.waiting.clear();
  }
}

/** The registry worker of the page's build. */
export const startRegistryWorker: WorkerStarter = () =>
  new Worker(new URL('./registry.worker.ts', import.meta.url), { type: 'module' });
