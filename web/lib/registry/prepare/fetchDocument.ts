// The registry host's document, read by whoever prepares it: in the worker most often, so that
// the megabytes of a national list never pass through the page's thread.
import type { Asked } from '../messages';
import type { CopyJob } from './copy';

/** The document's bytes, or null when there is none to read (an error status, no network). */
export async function fetchRegistryBytes(
  url: string,
  fetchFn: typeof fetch,
): Promise<ArrayBuffer | null> {
  try {
    const response = await fetchFn(url, { cache: 'no-cache', credentials: 'omit' });
    return response.ok ? await response.arrayBuffer() : null;
  } catch {
    return null;
  }
}

/** A refresh as the document it fetched, or null when none came; a stored job as it is. */
export async function documentJob(job: Asked, fetchFn: typeof fetch): Promise<CopyJob | null> {
  if (job.kind === 'stored') return job;
  const bytes = await fetchRegistryBytes(job.url, fetchFn);
  return bytes && { kind: 'document', bytes, known: job.known };
}
