// The browser build's service worker keeps the page's files for offline starts and shows the
// authorities' pushes. Its registration is best effort: without it the page still runs online.

/**
 * Starts registering `/sw.js`; the toolkit's page-side module is loaded only here. The returned
 * promise settles once registration is over, whatever its outcome; start-up does not wait for it.
 */
export function registerServiceWorker(
  reload: () => void = () => window.location.reload(),
): Promise<void> {
  if (!('serviceWorker' in navigator)) return Promise.resolve();
  return import('workbox-window')
    .then(({ Workbox }) => {
      const workbox = new Workbox('/sw.js', { scope: '/', type: 'classic' });
      // A page kept running under a newer worker would mix old code with newly cached files.
      workbox.addEventListener('activated', (event) => {
        if (event.isUpdate || event.isExternal) reload();
      });
      return workbox.register({ immediate: true });
    })
    .then(
      () => {},
      () => {},
    );
}
