// The registry worker's answering of jobs, kept apart from the worker's entry so that it runs in
// tests as it runs in the worker.
import { finish, type Steps } from '@civora/documents';
import { inMessages, type Posted, type PreparedParts, type ToWorker } from '../messages';
import { withCopy, type CopyPlace } from '../prepare/copy';
import { documentJob } from '../prepare/fetchDocument';
import {
  prepareDocument,
  prepareStored,
  steppedEngine,
  wholeEngine,
  type Engine,
  type Prepared,
} from '../prepare/fromText';
import { partsBuffers, registryParts } from '../prepare/parts';
import type { SearchIndex } from '../../picker/search';
import { paced } from '../../steps/slices';

interface Pace {
  engine: Engine;
  run: <T>(steps: Steps<T>) => Promise<T>;
}

// The stored copy is read at once, with the engine's own parser: the first screen waits for it.
const AT_ONCE: Pace = { engine: wholeEngine, run: (steps) => Promise.resolve(finish(steps)) };
// A refresh waits for nobody. Run flat out, a worker takes a processor that drawing and input
// need: with two, typing took half as long again to reach the screen. In steps with a rest after
// each, it leaves them half of one.
const IN_THE_BACKGROUND: Pace = { engine: steppedEngine, run: paced };

/**
 * Answers jobs, one at a time, with the copy kept in `place` and documents fetched with
 * `fetchFn`. The index is made with every list, here where it costs the page nothing, and the
 * last one is kept: a refresh that changes no name keeps its sort (the start-up's stored copy
 * and refresh, asked together, share a worker; the page ends it once nothing more is asked).
 */
export function registryJobs(
  place: CopyPlace | null,
  fetchFn: typeof fetch,
): (job: ToWorker) => Promise<Posted[]> {
  let previous: SearchIndex | undefined;
  return async (job) => {
    const copyJob = await documentJob(job, fetchFn);
    if (copyJob === null) return inMessages({ id: job.id, outcome: null }, []);
    const { engine, run } = job.kind === 'stored' ? AT_ONCE : IN_THE_BACKGROUND;
    const outcome = await withCopy(
      copyJob,
      (asked) =>
        run(
          asked.kind === 'stored'
            ? prepareStored(asked.text, engine, true)
            : prepareDocument(new Uint8Array(asked.bytes), asked.known, engine, true, previous),
        ),
      place,
    );
    if (outcome === null || outcome === 'unchanged') {
      return inMessages({ id: job.id, outcome }, []);
    }
    previous = outcome.index ?? undefined;
    const parts = await toParts(outcome, run);
    const transfer = partsBuffers(parts.registry);
    if (parts.index)
      transfer.push(
        parts.index.order.buffer as ArrayBuffer,
        parts.index.ends.buffer as ArrayBuffer,
      );
    return inMessages({ id: job.id, outcome: parts }, transfer);
  };
}

async function toParts(
  { registry, index, source, stored, inDatabase }: Prepared,
  run: Pace['run'],
): Promise<PreparedParts> {
  // The arrays handed over are copies: the worker keeps the index for the next refresh.
  return {
    registry: await run(registryParts(registry)),
    index: index && { order: index.order.slice(), folded: index.folded, ends: index.ends.slice() },
    source,
    stored,
    inDatabase,
  };
}
