// Put at the top of the bench copy of the page, before its own scripts.
(() => {
  const notify = (title, body) =>
    window.__CIVORA_BRIDGE__.invoke('plugin:notification|notify', { options: { title, body } });

  // The registry host of a benchmark is the national registry stored with the page.
  const fetched = window.fetch.bind(window);
  window.fetch = (input, init) =>
    String(input).endsWith('/app/registry.json')
      ? fetched('/bench-registry.json', init)
      : fetched(input, init);

  // The first frame after the document is ready, with the navigation's start.
  let painted = Infinity;
  addEventListener('DOMContentLoaded', () => {
    const loaded = performance.now();
    requestAnimationFrame(() =>
      setTimeout(() => {
        painted = performance.now();
        notify('bench-paint', [Date.now(), performance.timeOrigin, loaded].join(' '));
      }),
    );
  });

  // Once the stored copy of the registry is kept, for the run that stores it.
  const stored = setInterval(() => {
    if (localStorage.getItem('civora.registryInDatabase') === null) {
      if (localStorage.getItem('civora.registry') === null) return;
    }
    clearInterval(stored);
    notify('bench-stored', '');
  }, 250);

  // WebKitGTK has no long task observer: a heartbeat every 10 ms, and each beat later than that
  // by more than 50 ms counts the gap as a task that held the page's thread.
  const WATCH_MS = 60_000;
  const BEAT_MS = 10;
  const gaps = [];
  let last = performance.now();
  const beat = () => {
    const now = performance.now();
    if (now - last - BEAT_MS > 50) gaps.push([last, now - last - BEAT_MS]);
    last = now;
    if (now < WATCH_MS) return void setTimeout(beat, BEAT_MS);
    const after = gaps.filter(([start]) => start >= painted).map(([, length]) => length);
    notify(
      'bench-longtasks',
      [
        gaps.reduce((sum, [, length]) => sum + length, 0),
        gaps.length,
        Math.max(0, ...after),
        after.filter((length) => length > 100).length,
      ].join(' '),
    );
  };
  setTimeout(beat, BEAT_MS);
})();
