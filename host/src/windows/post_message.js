// The Windows backend's way from the injected bridge to the host, evaluated once as the bridge
// starts: WebView2's message channel (chrome.webview) carries messages one way each, so every
// message text goes out with a number, and the promise settles with the answer that the host
// posts back under that number. Everything is taken now, before page scripts could replace it.
((view) => {
  if (!view) return undefined;
  const post = view.postMessage.bind(view);
  const waiting = new Map();
  const take = Map.prototype.get.bind(waiting);
  const forget = Map.prototype.delete.bind(waiting);
  const keep = Map.prototype.set.bind(waiting);
  let last = 0;
  view.addEventListener('message', (event) => {
    const answer = event.data;
    const promise = answer && take(answer.id);
    if (!promise) return;
    forget(answer.id);
    if (answer.ok === true) promise.resolve(answer.text);
    else promise.reject(new Error(String(answer.text)));
  });
  return (text) =>
    new Promise((resolve, reject) => {
      last += 1;
      keep(last, { resolve, reject });
      post({ id: last, text });
    });
})(window.chrome?.webview)
