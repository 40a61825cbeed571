// The script that the Windows program injects into its page (host/src/core/bridge.js, bound to
// the Windows backend's post expression, host/src/windows/post_message.js) run in Chromium, the
// engine family of WebView2, against a stub of WebView2's message channel that answers as the
// Windows backend does: by message number, the secret checked, frames of other sites refused.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import type { BrowserContext, Page } from 'playwright-core';
import { useBrowser } from './harness';

const browser = useBrowser();

const HOST = join(import.meta.dirname, '..', 'host', 'src');
const SECRET = '0123456789abcdef0123456789abcdef';
const APP = 'https://civora.localhost';
const SITE = 'https://www.mairie-epinal.fr';

/** The bridge as the backend binds it: this run's secret, and the way to the host. */
const BRIDGE = readFileSync(join(HOST, 'core', 'bridge.js'), 'utf8')
  .replaceAll('__CIVORA_SECRET__', SECRET)
  .replaceAll('__CIVORA_POST__', readFileSync(join(HOST, 'windows', 'post_message.js'), 'utf8'));

/**
 * chrome.webview as WebView2 gives it to every frame, answering like the Windows backend: a
 * message is taken from the app's page only, with the secret; each answer comes back later as a
 * message event carrying the request's number. `window.__received` keeps what reached the host.
 */
const STUB_WEBVIEW = `(() => {
  const answers = {
    'plugin:notification|is_permission_granted': false,
    'plugin:notification|request_permission': 'denied',
    'plugin:notification|notify': null,
    'plugin:opener|open_url': null,
  };
  const channel = new EventTarget();
  const received = [];
  Object.defineProperty(window, '__received', { value: received });
  window.chrome = {
    webview: {
      postMessage(message) {
        let body = {};
        try { body = JSON.parse(message.text); } catch {}
        const fromApp = window.location.origin === ${JSON.stringify(APP)};
        const ok = fromApp && body.secret === ${JSON.stringify(SECRET)} && body.command in answers;
        received.push({ command: body.command, args: body.args, ok });
        setTimeout(() => {
          const text = ok ? JSON.stringify(answers[body.command]) : 'refused';
          channel.dispatchEvent(new MessageEvent('message', { data: { id: message.id, ok, text } }));
        }, 0);
      },
      addEventListener: channel.addEventListener.bind(channel),
      removeEventListener: channel.removeEventListener.bind(channel),
    },
  };
})();`;

const APP_PAGE = `<!doctype html><html lang="fr"><body>
  <a id="site" href="${SITE}/demarches" target="_blank" rel="noopener">Démarches</a>
  <iframe src="${SITE}/"></iframe>
</body></html>`;

interface Received {
  command: string;
  args: unknown;
  ok: boolean;
}

async function windowsHost(): Promise<{ context: BrowserContext; page: Page }> {
  const context = await browser().newContext();
  await context.route('**/*', (route) => {
    const url = new URL(route.request().url());
    const body = url.origin === APP ? APP_PAGE : '<!doctype html><p>Mairie</p>';
    return route.fulfill({ status: 200, contentType: 'text/html', body });
  });
  await context.addInitScript(STUB_WEBVIEW);
  await context.addInitScript(BRIDGE);
  const page = await context.newPage();
  await page.goto(`${APP}/`);
  return { context, page };
}

function received(page: Page): Promise<Received[]> {
  return page.evaluate(() => (window as unknown as { __received: Received[] }).__received);
}

describe('the Windows bridge', () => {
  it('carries the four commands to the host and settles each with its own answer', async () => {
    const { context, page } = await windowsHost();
    // The permission query that the bridge itself asks once the page has loaded.
    await expect.poll(() => page.evaluate(() => Notification.permission)).toBe('denied');

    const answers = await page.evaluate(async () => {
      const bridge = (
        window as unknown as {
          __CIVORA_BRIDGE__: { invoke: (c: string, a?: object) => Promise<unknown> };
        }
      ).__CIVORA_BRIDGE__;
      // Sent together: each promise must take its own answer, whatever order they come in.
      return Promise.all([
        bridge.invoke('plugin:notification|is_permission_granted'),
        Notification.requestPermission(),
        bridge.invoke('plugin:notification|notify', {
          options: { title: 'Urgent : Tempête', body: 'Épinal : restez chez vous' },
        }),
        bridge.invoke('plugin:opener|open_url', { url: 'https://www.mairie-epinal.fr/' }),
      ]);
    });
    expect(answers).toEqual([false, 'denied', null, null]);
    expect(await page.evaluate(() => Notification.permission)).toBe('denied');

    await page.evaluate(
      () => new Notification('Important : Travaux', { body: 'Épinal : rue fermée' }),
    );
    await page.locator('#site').click();
    await expect
      .poll(() => received(page))
      .toEqual([
        { command: 'plugin:notification|is_permission_granted', args: {}, ok: true },
        { command: 'plugin:notification|is_permission_granted', args: {}, ok: true },
        { command: 'plugin:notification|request_permission', args: {}, ok: true },
        {
          command: 'plugin:notification|notify',
          args: { options: { title: 'Urgent : Tempête', body: 'Épinal : restez chez vous' } },
          ok: true,
        },
        {
          command: 'plugin:opener|open_url',
          args: { url: 'https://www.mairie-epinal.fr/' },
          ok: true,
        },
        {
          command: 'plugin:notification|notify',
          args: { options: { title: 'Important : Travaux', body: 'Épinal : rue fermée' } },
          ok: true,
        },
        { command: 'plugin:opener|open_url', args: { url: `${SITE}/demarches` }, ok: true },
      ]);
    await context.close();
  });

  it('rejects what the host refuses, and gives a framed site neither the bridge nor the secret', async () => {
    const { context, page } = await windowsHost();
    const refused = await page.evaluate(() =>
      (
        window as unknown as {
          __CIVORA_BRIDGE__: { invoke: (c: string) => Promise<unknown> };
        }
      ).__CIVORA_BRIDGE__
        .invoke('plugin:shell|execute')
        .then(
          () => 'resolved',
          (error: unknown) => (error instanceof Error ? error.message : 'not an error'),
        ),
    );
    expect(refused).toBe('refused');

    const frame = page.frames().find((f) => f.url().startsWith(SITE))!;
    await frame.waitForLoadState();
    const forged = await frame.evaluate(
      () =>
        new Promise((resolve) => {
          const view = (
            window as unknown as {
              chrome: { webview: EventTarget & { postMessage: (m: object) => void } };
            }
          ).chrome.webview;
          const bridge = (window as unknown as { __CIVORA_BRIDGE__?: unknown }).__CIVORA_BRIDGE__;
          view.addEventListener('message', (event) =>
            resolve({ bridge: bridge !== undefined, answer: (event as MessageEvent).data }),
          );
          view.postMessage({
            id: 1,
            text: JSON.stringify({
              secret: 'f'.repeat(32),
              command: 'plugin:opener|open_url',
              args: { url: 'https://evil.example/' },
            }),
          });
        }),
    );
    expect(forged).toEqual({ bridge: false, answer: { id: 1, ok: false, text: 'refused' } });
    await context.close();
  });
});
