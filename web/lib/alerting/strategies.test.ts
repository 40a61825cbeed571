import { afterEach, describe, expect, it, vi } from 'vitest';
import { normaliseManifest } from '@civora/documents';
import { tenantEntry } from '../../../testing/web/builders';
import { fakeFetch, jsonResponse } from '../../../testing/web/fakeFetch';
import { strategyFor } from './strategies';
import { DesktopPolling } from './desktopPolling';
import { WebPushStrategy } from './webPush';

afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
  Reflect.deleteProperty(navigator, 'serviceWorker');
  localStorage.clear();
});

/** Gives jsdom, which has none, the facilities of a browser with Web Push. */
function stubPushCapableBrowser() {
  Object.defineProperty(navigator, 'serviceWorker', {
    configurable: true,
    value: { ready: new Promise(() => {}) },
  });
  vi.stubGlobal('PushManager', class {});
  vi.stubGlobal('Notification', { requestPermission: async () => 'granted' });
}

describe('strategyFor', () => {
  it('inside the desktop host polls through the page fetch, the host bridge and the page store', async () => {
    const invoked: string[] = [];
    vi.stubGlobal('__CIVORA_BRIDGE__', {
      invoke: async (command: string) => (invoked.push(command), true),
    });
    const web = fakeFetch({ otherwise: jsonResponse({ items: [] }) });
    vi.stubGlobal('fetch', web.fetchFn);
    const strategy = strategyFor('desktop');
    expect(strategy).toBeInstanceOf(DesktopPolling);
    const site = 'https://epinal.example/';
    await strategy!.start(
      tenantEntry('epinal', { name: 'Épinal', site }),
      normaliseManifest({ name: 'Épinal', site_url: site }),
    );
    expect(invoked).toEqual(['plugin:notification|is_permission_granted']);
    expect(web.urls()).toEqual(['https://epinal.example/app/alerts.json']);
    expect(JSON.parse(localStorage.getItem('civora.watched')!)).toEqual({
      epinal: { site, name: 'Épinal', seen: [] },
    });
  });

  it('polls every five minutes when the build sets no interval, as a release build does', async () => {
    vi.useFakeTimers();
    try {
      vi.stubGlobal('__CIVORA_BRIDGE__', { invoke: async () => true });
      localStorage.setItem(
        'civora.watched',
        JSON.stringify({ epinal: { site: 'https://epinal.example/', name: 'Épinal', seen: [] } }),
      );
      const web = fakeFetch({ otherwise: jsonResponse({ items: [] }) });
      vi.stubGlobal('fetch', web.fetchFn);
      strategyFor('desktop')!.resume(() => {});
      await vi.advanceTimersByTimeAsync(299_999);
      expect(web.calls).toHaveLength(1);
      await vi.advanceTimersByTimeAsync(1);
      expect(web.calls).toHaveLength(2);
    } finally {
      vi.clearAllTimers();
      vi.useRealTimers();
    }
  });

  it.each(['desktop', 'ios', 'browser'] as const)(
    'gives %s no strategy without a delivery it can use',
    (platform) => {
      expect(window.__CIVORA_BRIDGE__).toBeUndefined();
      expect(strategyFor(platform)).toBeNull();
    },
  );
});

describe('strategyFor in an ordinary browser', () => {
  const IPHONE = 'Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X) Safari/604.1';
  it.each([
    ['a push-capable browser', true, navigator.userAgent, null],
    [
      'Safari on an iPhone outside the home screen',
      false,
      IPHONE,
      "Sur iPhone et iPad, les alertes arrivent dans l'application ajoutée à l'écran d'accueil (iOS 16.4 ou plus).",
    ],
  ])('gives %s Web Push, hinting %j', (_, pushCapable, userAgent, hint) => {
    if (pushCapable) stubPushCapableBrowser();
    vi.spyOn(navigator, 'userAgent', 'get').mockReturnValue(userAgent);
    const strategy = strategyFor('browser');
    expect(strategy).toBeInstanceOf(WebPushStrategy);
    expect(strategy!.hint).toBe(hint);
  });
});
