// The registry worker: reads, checks and indexes registry texts away from the page's thread.
import { registryJobs, type RegistryJob } from './registryJob';

const answer = registryJobs();

self.onmessage = (event: MessageEvent<RegistryJob>) => {
  const { answer: reply, transfer } = answer(event.data);
  self.postMessage(reply, { transfer });
};
