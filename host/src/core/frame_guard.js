// Injected by the desktop host into every frame that shows one of the app's own pages, before any
// of the page's scripts. The app may frame its own pages; inside a frame of another site, a copy
// could be laid under that site's content to take the user's clicks: such a copy stops loading
// before any of it runs or shows, and leaves an empty page in its place.
(() => {
  'use strict';
  if (window === window.top) return;
  try {
    if (window.parent.location.origin === window.location.origin) return;
  } catch {
    // A parent of another origin cannot be read.
  }
  window.stop();
  window.location.replace('about:blank');
})();
