// Work on the page's own thread, cut into slices of a few milliseconds with the thread handed back
// between them, so that drawing and the user's input never wait behind it for long.
import type { Steps } from '@civora/documents';

// Work per slice: well under a frame, so a key pressed meanwhile is answered in the same frame.
const SLICE_MS = 8;

interface Scheduler {
  yield(): Promise<void>;
}

/** Lets every task waiting (input first, where the browser ranks them) run before going on. */
export function nextTask(): Promise<void> {
  const scheduler = (globalThis as { scheduler?: Partial<Scheduler> }).scheduler;
  if (typeof scheduler?.yield === 'function') return scheduler.yield();
  return new Promise((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      channel.port1.close();
      resolve();
    };
    channel.port2.postMessage(null);
  });
}

/** Runs work to its end in slices. */
export async function inSlices<T>(steps: Steps<T>): Promise<T> {
  for (;;) {
    const step = oneSlice(steps);
    if (step.done) return step.value;
    await nextTask();
  }
}

/** Takes steps for one slice's time; the last step taken. */
function oneSlice<T>(steps: Steps<T>): IteratorResult<void, T> {
  const until = performance.now() + SLICE_MS;
  let step = steps.next();
  while (!step.done && performance.now() < until) step = steps.next();
  return step;
}

/**
 * Runs work to its end in slices, each followed by a rest as long as itself: work in the
 * background that leaves the processor to drawing and input half of the time.
 */
export async function paced<T>(steps: Steps<T>): Promise<T> {
  for (;;) {
    const start = performance.now();
    const step = oneSlice(steps);
    if (step.done) return step.value;
    await new Promise((resolve) => setTimeout(resolve, performance.now() - start));
  }
}

// Should no frame come (a window started hidden draws none), work does not wait for one longer.
const NO_FRAME_MS = 250;

/** Resolves once the first frame has been drawn, so that work started then never delays it. */
export function afterFirstFrame(): Promise<void> {
  return new Promise((resolve) => {
    requestAnimationFrame(() => setTimeout(resolve, 0));
    setTimeout(resolve, NO_FRAME_MS);
  });
}
