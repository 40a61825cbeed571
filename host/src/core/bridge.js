// Injected by the desktop host into the top frame of its own page, before any page script runs.
// The secret below is made afresh at every start and lives only in this closure: frames of other
// origins can post to the same message channel, and the host refuses any message without it.
(() => {
  'use strict';
  if (window.top !== window || Object.hasOwn(window, '__CIVORA_BRIDGE__')) return;
  // The web view's way to the host, which the host's backend writes here: a function that posts
  // one message text and answers with a promise of the reply's text; none where there is no way.
  // Taken now, like the functions below, before page scripts could replace any of them.
  const post = __CIVORA_POST__;
  if (typeof post !== 'function') return;
  const { stringify, parse } = JSON;
  const toText = String;
  const define = Object.defineProperty;
  const secret = '__CIVORA_SECRET__';

  function invoke(command, args = {}, options = {}) {
    void options;
    return send(command, args, '');
  }

  // `mark` adds to the envelope what the host must know of a message that this script sends on
  // its own rather than for the page.
  function send(command, args, mark) {
    let message;
    try {
      // The page's values are serialised alone (their toJSON, and Object.prototype's, apply as
      // ever); the envelope is written around them as text, so that the secret never sits in an
      // object that page code could be handed. Arguments that serialise to nothing count as none.
      const commandText = stringify(toText(command));
      const argsText = stringify(args ?? {}) ?? 'null';
      message = `{"secret":"${secret}","command":${commandText},"args":${argsText}${mark}}`;
    } catch (error) {
      return Promise.reject(error instanceof Error ? error : new Error(String(error)));
    }
    return post(message).then(
      (reply) => parse(reply),
      (error) => {
        throw new Error(typeof error?.message === 'string' ? error.message : String(error));
      },
    );
  }

  define(window, '__CIVORA_HOST__', { value: true, writable: false, configurable: false });
  define(window, '__CIVORA_BRIDGE__', {
    value: Object.freeze({ invoke }),
    writable: false,
    configurable: false,
  });

  // Notifications go to the desktop through the host, which allows them exactly when the desktop
  // can show them; there is no one to ask.
  let permission = 'default';
  class Notification extends EventTarget {
    #title;
    #body;
    constructor(title, options = undefined) {
      super();
      this.#title = String(title);
      const sent = options == null ? {} : { ...options };
      sent.title = this.#title;
      this.#body = typeof sent.body === 'string' ? sent.body : '';
      this.onclick = null;
      this.onshow = null;
      this.onerror = null;
      this.onclose = null;
      invoke('plugin:notification|notify', { options: sent }).catch(() => {});
    }
    get title() {
      return this.#title;
    }
    get body() {
      return this.#body;
    }
    close() {}
    static get permission() {
      return permission;
    }
    static async requestPermission() {
      const answer = await invoke('plugin:notification|request_permission');
      // The host's own answers ("unavailable": no notification service) are not the web's.
      if (answer === 'prompt' || answer === 'prompt-with-rationale') permission = 'default';
      else permission = answer === 'granted' ? 'granted' : 'denied';
      return permission;
    }
  }
  define(window, 'Notification', { value: Notification, writable: true, configurable: true });
  window.addEventListener(
    'load',
    () => {
      // Asked for the page, not by it: the host learns from the page's own asking that the user
      // accepted alerts, and must not take this question for that.
      send('plugin:notification|is_permission_granted', {}, ',"probe":true').then(
        (granted) => (permission = granted === true ? 'granted' : 'denied'),
        () => {},
      );
    },
    { once: true },
  );

  // Links meant for a new window, or Ctrl/Shift-clicked, open outside the application. This
  // listener is on the window, so the page's own rule on the document runs first.
  const openable = new Set(['http:', 'https:', 'mailto:', 'tel:']);
  window.addEventListener('click', (event) => {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    const anchor = event
      .composedPath()
      .find((node) => node instanceof Element && node.localName === 'a');
    if (!anchor || !anchor.hasAttribute('href')) return;
    if (anchor.getAttribute('target') !== '_blank' && !event.ctrlKey && !event.shiftKey) return;
    let url;
    try {
      url = new URL(anchor.getAttribute('href'), document.baseURI);
    } catch {
      return;
    }
    if (!openable.has(url.protocol)) return;
    event.preventDefault();
    invoke('plugin:opener|open_url', { url: url.href }).catch(() => {});
  });
})();
