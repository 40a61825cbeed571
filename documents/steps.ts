// Work that can stop between its steps. A generator yields after each step; whoever runs it
// decides whether to go on at once (a worker, a test, a short list) or to hand the thread back
// first (the page's own thread, which must keep drawing and answering).

/** Work that yields between steps and returns its result at the end. */
export type Steps<T> = Generator<void, T, void>;

/** Runs work to its end without stopping. */
export function finish<T>(steps: Steps<T>): T {
  let step = steps.next();
  while (!step.done) step = steps.next();
  return step.value;
}
