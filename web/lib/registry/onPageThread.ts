// Registry preparation on the page's own thread, in short steps: only where no worker serves, so
// it is loaded only then and the page's script does not carry it.
import type { CopyJob } from './prepare/copy';
import { prepareDocument, prepareStored, steppedEngine, type Prepared } from './prepare/fromText';
import { inSlices } from '../steps/slices';

export { sortSteps } from '../steps/sortSteps';

/** A registry text made ready on this thread, in slices. */
export function prepareHere(job: CopyJob<string>): Promise<Prepared | 'unchanged' | null> {
  return inSlices(
    job.kind === 'stored'
      ? prepareStored(job.text, steppedEngine, false)
      : prepareDocument(new Uint8Array(job.bytes), job.known, steppedEngine, false),
  );
}
