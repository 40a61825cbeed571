// The registry worker: fetches, reads, checks and indexes registry texts, and keeps the stored
// copy, away from the page's thread.
import { databaseCopy } from '../prepare/copy';
import type { ToWorker } from '../messages';
import { registryJobs } from './answers';

const answer = registryJobs(databaseCopy(), (input, init) => fetch(input, init));

// The page sends a job only once the one before is answered.
self.onmessage = async (event: MessageEvent<ToWorker>) => {
  for (const { message, transfer } of await answer(event.data)) {
    self.postMessage(message, { transfer });
  }
};
