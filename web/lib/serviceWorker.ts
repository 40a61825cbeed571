// The browser build's service worker keeps the page's files for offline starts and shows the
// authorities' pushes. Its registration is best effort: without it the page still runs online.

/** Starts registering `/sw.js`; the toolkit's page-side module is loaded only here. */
export function registerServiceWorker(): void {
  if (!('serviceWorker' in navigator)) return;
  void import('workbox-window')
    .then(({ Workbox }) => {
      const workbox = new Workbox('/sw.js', { scope: '/', type: 'classic' });
      // A page kept running under a newer worker would mix old code with newly cached files.
      workbox.addEventListener('activated', (event) => {
        if (event.isUpdate || event.isExternal) window.location.reload();
      });
      return workbox.register({ immediate: true });
    })
    .catch(() => {});
}
