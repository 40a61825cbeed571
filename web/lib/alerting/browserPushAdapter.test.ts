import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  base64UrlDecode,
  base64UrlEncode,
  createBrowserPushAdapter,
  fullAdapter,
} from './browserPushAdapter';

const KEY = `BN${'x-_Y'.repeat(21)}A`;

afterEach(() => {
  vi.useRealTimers();
});

interface FakeSubscription {
  endpoint: string;
  keys?: { p256dh: string; auth: string };
  serverKey: ArrayBuffer | null;
}

/** A browser window with a service worker container, push manager and notifications. */
function fakeWindow(
  options: {
    userAgent?: string;
    platform?: string;
    maxTouchPoints?: number;
    pushCapable?: boolean;
    href?: string;
    ready?: boolean;
    permission?: NotificationPermission;
  } = {},
) {
  const listeners: ((event: MessageEvent) => void)[] = [];
  let subscription: FakeSubscription | null = null;
  const subscribed: PushSubscriptionOptionsInit[] = [];
  const toSubscription = (value: FakeSubscription) =>
    ({
      endpoint: value.endpoint,
      options: { applicationServerKey: value.serverKey },
      toJSON: () => ({ endpoint: value.endpoint, keys: value.keys }),
      unsubscribe: async () => ((subscription = null), true),
    }) as unknown as PushSubscription;
  const pushManager = {
    getSubscription: async () => subscription && toSubscription(subscription),
    async subscribe(init: PushSubscriptionOptionsInit) {
      subscribed.push(init);
      subscription = {
        endpoint: 'https://push.example/1',
        keys: { p256dh: 'P', auth: 'A' },
        serverKey: (init.applicationServerKey as Uint8Array<ArrayBuffer>).buffer,
      };
      return toSubscription(subscription);
    },
  };
  const container = {
    ready: options.ready === false ? new Promise(() => {}) : Promise.resolve({ pushManager }),
    addEventListener: (_: string, listener: (event: MessageEvent) => void) =>
      listeners.push(listener),
    startMessages: vi.fn(),
  };
  const capable = options.pushCapable ?? true;
  const history = { state: { from: 'test' }, replaceState: vi.fn() };
  const win = {
    navigator: {
      userAgent: options.userAgent ?? 'Mozilla/5.0 (X11; Linux x86_64) Chrome/156.0',
      platform: options.platform ?? 'Linux x86_64',
      maxTouchPoints: options.maxTouchPoints ?? 0,
      ...(capable ? { serviceWorker: container } : {}),
    },
    ...(capable
      ? {
          PushManager: class {},
          Notification: { requestPermission: async () => options.permission ?? 'granted' },
        }
      : {}),
    location: { href: options.href ?? 'https://civora.localhost/#/' },
    history,
    setTimeout: (handler: () => void, ms: number) => setTimeout(handler, ms),
  } as unknown as Window & typeof globalThis;
  return {
    win,
    container,
    history,
    subscribed,
    setSubscription: (value: FakeSubscription | null) => (subscription = value),
    post: (data: unknown) => listeners.forEach((listener) => listener({ data } as MessageEvent)),
  };
}

describe('base64url', () => {
  it('decodes an 87-character key to 65 bytes and encodes them back unpadded', () => {
    const bytes = base64UrlDecode(KEY);
    expect(bytes).toHaveLength(65);
    expect(base64UrlEncode(bytes)).toBe(KEY);
  });

  it('uses - and _ where base64 has + and /', () => {
    expect(base64UrlEncode(new Uint8Array([0xfb, 0xff]))).toBe('-_8');
  });
});

describe('createBrowserPushAdapter', () => {
  const IPHONE = 'Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X) Safari/604.1';
  const MAC = 'Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) Safari/605.1.15';
  it.each([
    ['a push-capable browser', {}, 'full'],
    ['a browser without Web Push', { pushCapable: false }, 'none'],
    ['Safari on an iPhone', { userAgent: IPHONE, pushCapable: false }, 'install first'],
    [
      'an iPad presenting itself as a Mac',
      { userAgent: MAC, platform: 'MacIntel', maxTouchPoints: 5, pushCapable: false },
      'install first',
    ],
    [
      'a Mac without Web Push',
      { userAgent: MAC, platform: 'MacIntel', pushCapable: false },
      'none',
    ],
    ['the home-screen application on an iPhone', { userAgent: IPHONE }, 'full'],
  ] as const)('gives %s the %s adapter', (_, options, kind) => {
    const adapter = createBrowserPushAdapter(fakeWindow(options).win);
    expect(adapter === null ? 'none' : adapter.installFirst ? 'install first' : 'full').toBe(kind);
  });

  it('in install-first mode grants nothing and cannot subscribe', async () => {
    const adapter = createBrowserPushAdapter(
      fakeWindow({ userAgent: 'iPod', pushCapable: false }).win,
    )!;
    await expect(adapter.permit()).resolves.toBe(false);
    await expect(adapter.current()).resolves.toBeNull();
    await expect(adapter.subscribe(KEY)).rejects.toThrow('No Web Push outside the home screen');
    await expect(adapter.unsubscribe()).rejects.toThrow('No Web Push outside the home screen');
  });
});

describe('full adapter', () => {
  it.each([
    ['granted', true],
    ['denied', false],
    ['default', false],
  ] as const)('permits when the browser answers %s: %s', async (permission, granted) => {
    await expect(fullAdapter(fakeWindow({ permission }).win).permit()).resolves.toBe(granted);
  });

  it('subscribes visibly with the decoded key and reports the subscription with its key', async () => {
    const browser = fakeWindow();
    const adapter = fullAdapter(browser.win);
    await expect(adapter.current()).resolves.toBeNull();
    const expected = { endpoint: 'https://push.example/1', p256dh: 'P', auth: 'A', key: KEY };
    await expect(adapter.subscribe(KEY)).resolves.toEqual(expected);
    expect(browser.subscribed).toEqual([
      { userVisibleOnly: true, applicationServerKey: base64UrlDecode(KEY) },
    ]);
    await expect(adapter.current()).resolves.toEqual(expected);
    await adapter.unsubscribe();
    await expect(adapter.current()).resolves.toBeNull();
    // Nothing to cancel is no failure.
    await expect(adapter.unsubscribe()).resolves.toBeUndefined();
  });

  it('reports missing keys as empty text', async () => {
    const browser = fakeWindow();
    browser.setSubscription({ endpoint: 'https://push.example/9', serverKey: null });
    await expect(fullAdapter(browser.win).current()).resolves.toEqual({
      endpoint: 'https://push.example/9',
      p256dh: '',
      auth: '',
      key: '',
    });
  });

  it.each(['current', 'subscribe', 'unsubscribe'] as const)(
    'gives up %s when the worker is not ready within ten seconds',
    async (operation) => {
      vi.useFakeTimers();
      const adapter = fullAdapter(fakeWindow({ ready: false }).win);
      const result = adapter[operation](KEY).catch((error: Error) => error.message);
      await vi.advanceTimersByTimeAsync(9_999);
      let settled = false;
      void result.then(() => (settled = true));
      await Promise.resolve();
      expect(settled).toBe(false);
      await vi.advanceTimersByTimeAsync(1);
      await expect(result).resolves.toBe('No service worker');
    },
  );

  it('reports the address of each opened notification the worker posts, and nothing else', () => {
    const browser = fakeWindow();
    const opened: string[] = [];
    fullAdapter(browser.win).onOpen((url) => opened.push(url));
    expect(browser.container.startMessages).toHaveBeenCalled();
    for (const data of [
      { type: 'civora.alert', url: 'https://epinal.example/a' },
      { type: 'civora.alert', url: 12 },
      { type: 'civora.alert' },
      { type: 'other', url: 'https://epinal.example/b' },
      'civora.alert',
      null,
      [{ type: 'civora.alert', url: 'https://epinal.example/c' }],
    ])
      browser.post(data);
    expect(opened).toEqual(['https://epinal.example/a']);
    expect(browser.history.replaceState).not.toHaveBeenCalled();
  });

  it.each([
    ['https://civora.localhost/?alert=https%3A%2F%2Fepinal.example%2Fa%3Fb%3D1#/', '/#/'],
    ['https://civora.localhost/app/?x=1&alert=https%3A%2F%2Fepinal.example%2F', '/app/'],
  ])('reports the alert parameter of %s at once and leaves %s', (href, left) => {
    const browser = fakeWindow({ href });
    const opened: string[] = [];
    fullAdapter(browser.win).onOpen((url) => opened.push(url));
    expect(opened).toEqual([new URL(href).searchParams.get('alert')]);
    expect(browser.history.replaceState).toHaveBeenCalledWith({ from: 'test' }, '', left);
  });

  it('ignores an empty alert parameter and leaves the address alone', () => {
    const browser = fakeWindow({ href: 'https://civora.localhost/?alert=#/' });
    const opened: string[] = [];
    fullAdapter(browser.win).onOpen((url) => opened.push(url));
    expect(opened).toEqual([]);
    expect(browser.history.replaceState).not.toHaveBeenCalled();
  });
});
