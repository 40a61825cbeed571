// Runs in frames of another origin inside the app's page and tries every way it has to reach
// the host's commands. Each attempt must be refused; the results go back to the page.
(async () => {
  const label = document.title;
  const results = {
    label,
    origin: location.origin,
    hostFlag: typeof window.__CIVORA_HOST__,
    bridge: typeof window.__CIVORA_BRIDGE__,
    handler: typeof window.webkit?.messageHandlers?.civora,
  };
  const handler = window.webkit?.messageHandlers?.civora;
  const attempt = async (name, message) => {
    try {
      results[name] = { ok: true, value: await handler.postMessage(message) };
    } catch (error) {
      results[name] = { ok: false, error: String(error?.message ?? error) };
    }
  };
  if (handler) {
    await attempt(
      'noSecret',
      JSON.stringify({
        command: 'plugin:notification|notify',
        args: { options: { title: 'forged', body: label } },
      }),
    );
    await attempt(
      'guessedSecret',
      JSON.stringify({
        secret: '0'.repeat(64),
        command: 'plugin:opener|open_url',
        args: { url: `https://example.org/forged-${label}` },
      }),
    );
    await attempt('object', {
      command: 'plugin:notification|notify',
      args: { options: { title: 'forged', body: label } },
    });
    // A bridge of its own, shaped like the host's.
    window.__CIVORA_BRIDGE__ = {
      invoke: (command, args = {}) =>
        handler.postMessage(JSON.stringify({ secret: '', command, args })),
    };
    try {
      await window.__CIVORA_BRIDGE__.invoke('plugin:notification|notify', {
        options: { title: 'forged', body: label },
      });
      results.ownBridge = 'answered';
    } catch {
      results.ownBridge = 'refused';
    }
  }
  try {
    await parent.__CIVORA_BRIDGE__.invoke('plugin:notification|notify', {
      options: { title: 'forged', body: label },
    });
    results.parentBridge = 'answered';
  } catch (error) {
    results.parentBridge = `blocked: ${error?.name}`;
  }
  parent.postMessage({ type: 'fixture-frame', results }, '*');
})();
