// The registry worker: fetches, reads, checks and indexes registry texts, and keeps the stored
// copy, away from the page's thread.
import { databaseCopy } from '../prepare/copy';
import type { ToWorker } from '../messages';
import { registryJobs } from './answers';

const answer = registryJobs(databaseCopy(), (input, init) => fetch(input, init));

// The page sends a job only once the one before is answered. A fault met while answering is
// reported as the worker's error: the page then gives the worker up and does the job itself,
// instead of waiting for an answer that will never come.
self.onmessage = (event: MessageEvent<ToWorker>) => {
  answer(event.data).then((posted) => {
    for (const { message, transfer } of posted) self.postMessage(message, { transfer });
  }, reportError);
};
