// The page's side of registry preparation: the stored copy is read, and the registry host's
// document fetched, by the registry worker, and what comes back is made into records in short
// steps. Where no worker starts, or one fails, the same work runs on the page's thread in short
// steps, with the same result. Jobs run one at a time, in the order asked, so each refresh is
// compared with the list that came before it.
import type { Registry } from '@civora/documents';
import { withCopy, type AskedJob, type CopyPlace, type Kept } from './prepare/copy';
import { documentJob } from './prepare/fetchDocument';
import { AnswerReader, type WorkerMessage } from './messages';
import type { PreparedParts, RegistryAnswer, RegistryJob } from './worker/answers';
import { registryFromParts } from './prepare/parts';
import {
  buildSearchIndexSteps,
  engineSort,
  type IndexParts,
  type SearchIndex,
} from '../picker/search';
import { inSlices, nextTask } from '../steps/slices';

// Lists short enough to sort in one step, as the built-in list and the followed entries are.
const SHORT_LIST = 512;

/** A registry ready to apply. */
export interface ReadyRegistry {
  registry: Registry;
  /** The text to store in localStorage, or null when none is to be stored there. */
  stored: string | null;
  /** The copy of this list is in IndexedDB: none is needed in localStorage. */
  inDatabase: boolean;
}

type Job =
  { kind: 'stored'; text: string | null } | { kind: 'refresh'; url: string; fetchFn: typeof fetch };

export type WorkerStarter = () => Worker;

export class RegistryWork {
  /** Undefined until a job needs one, null once none can serve. */
  private worker: Worker | null | undefined;
  private next = 1;
  private readonly waiting = new Map<number, (answer: RegistryAnswer | null) => void>();
  private readonly reader = new AnswerReader();
  private queue: Promise<unknown> = Promise.resolve();
  /** Jobs asked and not yet answered by the worker. */
  private unanswered = 0;
  /** What the list last prepared was made from. */
  private known: string | null = null;
  /** Index parts that came with a list from the worker, until the picker asks for them. */
  private readonly indexes = new WeakMap<Registry, IndexParts>();

  /**
   * `startWorker` may throw, or give a worker that fails: the page's thread then does the work,
   * with the copy in `place` (the worker has its own).
   */
  constructor(
    private readonly startWorker: WorkerStarter | null,
    private readonly place: CopyPlace | null = null,
  ) {}

  /**
   * The stored copy's list, or null when it holds none. `text` is a copy kept in localStorage,
   * moved to IndexedDB once read; without it, the copy is read from IndexedDB.
   */
  stored(text: string | null): Promise<ReadyRegistry | null> {
    return this.enqueue({ kind: 'stored', text }) as Promise<ReadyRegistry | null>;
  }

  /**
   * The list of the document at `url`, `unchanged` when it is the one the last list was made
   * from, or null when none came or it holds none. `fetchFn` fetches it only on the page's thread:
   * the worker has its own.
   */
  refresh(url: string, fetchFn: typeof fetch): Promise<ReadyRegistry | 'unchanged' | null> {
    return this.enqueue({ kind: 'refresh', url, fetchFn });
  }

  /** The search index of a registry, made here in short steps unless the worker made it. */
  async index(registry: Registry, previous?: SearchIndex): Promise<SearchIndex> {
    const parts = this.indexes.get(registry);
    if (parts) {
      // On a task after the one that applied the list: drawing both at once would make one long
      // pause of two.
      await nextTask();
      return { ...parts, source: registry };
    }
    const sort =
      registry.length <= SHORT_LIST ? engineSort : (await import('./onPageThread')).sortSteps;
    return inSlices(buildSearchIndexSteps(registry, previous, sort));
  }

  private enqueue(job: Job): Promise<ReadyRegistry | 'unchanged' | null> {
    this.unanswered++;
    const run = this.queue.then(() => this.run(job));
    this.queue = run.catch(() => {});
    return run;
  }

  private async run(job: Job): Promise<ReadyRegistry | 'unchanged' | null> {
    const answer = await this.ask(job);
    if (--this.unanswered === 0) this.rest();
    const outcome = answer ? await this.fromParts(answer.outcome) : await this.here(job);
    if (outcome !== null && outcome !== 'unchanged') this.known = outcome.source;
    else if (job.kind === 'stored') this.known = null;
    return outcome === null || outcome === 'unchanged'
      ? outcome
      : { registry: outcome.registry, stored: outcome.stored, inDatabase: outcome.inDatabase };
  }

  /** The job on this thread; a worker that failed after fetching leaves the document to fetch again. */
  private async here(job: Job): Promise<Kept | 'unchanged' | null> {
    const asked = job.kind === 'stored' ? job : await documentJob(this.withKnown(job), job.fetchFn);
    if (asked === null) return null;
    const { prepareHere } = await import('./onPageThread');
    return withCopy(asked, prepareHere, this.place);
  }

  private withKnown(job: Job): AskedJob {
    return job.kind === 'stored' ? job : { kind: 'refresh', url: job.url, known: this.known };
  }

  private async fromParts(
    outcome: PreparedParts | 'unchanged' | null,
  ): Promise<Kept | 'unchanged' | null> {
    if (outcome === null || outcome === 'unchanged') return outcome;
    const registry = await inSlices(registryFromParts(outcome.registry));
    if (outcome.index) this.indexes.set(registry, outcome.index);
    const { source, stored, inDatabase } = outcome;
    return { registry, index: null, source, stored, inDatabase };
  }

  /** The worker's answer, or null when there is no worker or it failed. */
  private ask(job: Job): Promise<RegistryAnswer | null> {
    const worker = this.started();
    if (!worker) return Promise.resolve(null);
    const id = this.next++;
    const message: RegistryJob = { id, ...this.withKnown(job) };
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
      worker?.addEventListener('message', (event: MessageEvent<WorkerMessage>) => {
        const answer = this.reader.read(event.data);
        if (answer === null) return;
        const resolve = this.waiting.get(answer.id);
        this.waiting.delete(answer.id);
        resolve?.(answer);
      });
      worker?.addEventListener('error', () => this.fail());
      worker?.addEventListener('messageerror', () => this.fail());
      this.worker = worker;
    } catch {
      this.worker = null;
    }
    return this.worker;
  }

  /**
   * With nothing more to ask, the worker ends: kept, its thread and the heap of the last list it
   * read held tens of megabytes for as long as the page ran. The next job starts another.
   */
  private rest(): void {
    if (!this.worker) return;
    this.worker.terminate();
    this.worker = undefined;
  }

  /** The worker is given up for good; what it was asked is done here instead. */
  private fail(): void {
    this.worker?.terminate();
    this.worker = null;
    for (const resolve of this.waiting.values()) resolve(null);
    this.waiting.clear();
    this.reader.clear();
  }
}

/** The registry worker of the page's build. */
export const startRegistryWorker: WorkerStarter = () =>
  new Worker(new URL('./worker/registry.worker.ts', import.meta.url), { type: 'module' });
