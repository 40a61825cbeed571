/**
 * A module fetched the first time it is asked for and shared from then on. A fetch that failed
 * (a network gone before the service worker kept the file) is tried again at the next ask rather
 * than remembered as failed.
 */
export function onDemand<T>(load: () => Promise<T>): () => Promise<T> {
  let loading: Promise<T> | null = null;
  return () =>
    (loading ??= load().catch((error: unknown) => {
      loading = null;
      throw error;
    }));
}
