// The page's side of registry preparation: the stored copy is read, and the registry host's
// document fetched, by the registry worker, and what comes back is made into records in short
// steps. Where no worker starts, or one fails, the same work runs on the page's thread in short
// steps, with the same result. Jobs run one at a time, in the order asked, so each refresh is
// compared with the list that came before it.
import type { Registry } from '@civora/documents';
import { withCopy, type CopyPlace } from './prepare/copy';
import { documentJob } from './prepare/fetchDocument';
import type { Prepared } from './prepare/fromText';
import {
  AnswerReader,
  type Answer,
  type Asked,
  type PreparedParts,
  type ToPage,
  type ToWorker,
} from './messages';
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

export type WorkerStarter = () => Worker;

export class RegistryWork {
  /** Undefined until a job needs one, null once none can serve. */
  private worker: Worker | null | undefined;
  private next = 1;
  private readonly waiting = new Map<number, (answer: Answer | null) => void>();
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
  stored(text: string | null): Promise<Prepared | null> {
    return this.enqueue({ kind: 'stored', text }, null) as Promise<Prepared | null>;
  }

  /**
   * The list of the document at `url`, `unchanged` when it is the one the last list was made
   * from, or null when none came or it holds none. `fetchFn` fetches it only on the page's thread:
   * the worker has its own.
   */
  refresh(url: string, fetchFn: typeof fetch): Promise<Prepared | 'unchanged' | null> {
    // `known` is set when the job's turn comes, from the list prepared before it.
    return this.enqueue({ kind: 'refresh', url, known: null }, fetchFn);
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

  private enqueue(
    job: Asked,
    fetchFn: typeof fetch | null,
  ): Promise<Prepared | 'unchanged' | null> {
    this.unanswered++;
    const run = this.queue.then(() =>
      this.run(job.kind === 'refresh' ? { ...job, known: this.known } : job, fetchFn),
    );
    this.queue = run.catch(() => {});
    return run;
  }

  private async run(
    job: Asked,
    fetchFn: typeof fetch | null,
  ): Promise<Prepared | 'unchanged' | null> {
    const answer = await this.ask(job);
    if (--this.unanswered === 0) this.rest();
    const outcome = answer ? await this.fromParts(answer.outcome) : await this.here(job, fetchFn);
    if (outcome !== null && outcome !== 'unchanged') this.known = outcome.source;
    else if (job.kind === 'stored') this.known = null;
    return outcome;
  }

  /** The job on this thread; a worker that failed after fetching leaves the document to fetch again. */
  private async here(
    job: Asked,
    fetchFn: typeof fetch | null,
  ): Promise<Prepared | 'unchanged' | null> {
    const asked = job.kind === 'stored' ? job : fetchFn && (await documentJob(job, fetchFn));
    if (asked === null) return null;
    const { prepareHere } = await import('./onPageThread');
    return withCopy(asked, prepareHere, this.place);
  }

  private async fromParts(
    outcome: PreparedParts | 'unchanged' | null,
  ): Promise<Prepared | 'unchanged' | null> {
    if (outcome === null || outcome === 'unchanged') return outcome;
    const registry = await inSlices(registryFromParts(outcome.registry));
    if (outcome.index) this.indexes.set(registry, outcome.index);
    const { source, stored, inDatabase } = outcome;
    return { registry, index: null, source, stored, inDatabase };
  }

  /** The worker's answer, or null when there is no worker or it failed. */
  private ask(job: Asked): Promise<Answer | null> {
    const worker = this.started();
    if (!worker) return Promise.resolve(null);
    const id = this.next++;
    const message: ToWorker = { id, ...job };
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
      worker?.addEventListener('message', (event: MessageEvent<ToPage>) => {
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
