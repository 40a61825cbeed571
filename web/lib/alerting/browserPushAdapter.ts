// A thin layer over the browser's service worker and Push API, so that the Web Push strategy
// can be exercised without a browser. The push handlers themselves live in the service worker.
import type { PushRegistration } from './contract';
import { isPlainObject } from '@civora/documents';

/** A push subscription as the strategy sees it, with the key it is bound to. */
export interface RegistrationWithKey extends PushRegistration {
  /** The application server key in base64url; empty when the browser reports none. */
  key: string;
}

export interface BrowserPushAdapter {
  /** True on an iPhone or iPad outside the home screen, where Web Push does not exist. */
  readonly installFirst: boolean;
  permit(): Promise<boolean>;
  current(): Promise<RegistrationWithKey | null>;
  subscribe(key: string): Promise<RegistrationWithKey>;
  unsubscribe(): Promise<void>;
  onOpen(callback: (url: string) => void): void;
}

export const SERVICE_WORKER_WAIT = 10_000;

export function base64UrlEncode(bytes: ArrayBuffer | Uint8Array): string {
  let binary = '';
  for (const byte of new Uint8Array(bytes)) binary += String.fromCharCode(byte);
  return btoa(binary).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
}

/** Decodes with the platform's lenient decoder, which accepts the missing padding. */
export function base64UrlDecode(text: string): Uint8Array<ArrayBuffer> {
  const binary = atob(text.replace(/-/g, '+').replace(/_/g, '/'));
  return Uint8Array.from(binary, (char) => char.charCodeAt(0));
}

export function isIos(navigator: Navigator): boolean {
  if (/iPad|iPhone|iPod/.test(navigator.userAgent)) return true;
  // Recent iPads present themselves as a Mac; only the touch screen tells them apart.
  return navigator.platform === 'MacIntel' && navigator.maxTouchPoints > 1;
}

const installFirstAdapter: BrowserPushAdapter = {
  installFirst: true,
  permit: async () => false,
  current: async () => null,
  subscribe: async () => {
    throw new Error('No Web Push outside the home screen');
  },
  unsubscribe: async () => {
    throw new Error('No Web Push outside the home screen');
  },
  onOpen: () => {},
};

function registrationWithKey(subscription: PushSubscription): RegistrationWithKey {
  const { keys } = subscription.toJSON();
  const key = subscription.options.applicationServerKey;
  return {
    endpoint: subscription.endpoint,
    p256dh: keys?.p256dh ?? '',
    auth: keys?.auth ?? '',
    key: key ? base64UrlEncode(key) : '',
  };
}

/** The full adapter over a push-capable browser; `wait` bounds each wait for the worker. */
type BrowserWindow = Window & typeof globalThis;

export function fullAdapter(win: BrowserWindow, wait = SERVICE_WORKER_WAIT): BrowserPushAdapter {
  const container = win.navigator.serviceWorker;
  // A registration that never becomes ready must not hang the user's button for good. The
  // timer is left to run out: once readiness has won the race its rejection goes nowhere.
  const ready = () =>
    Promise.race([
      container.ready,
      new Promise<never>((_, reject) =>
        win.setTimeout(() => reject(new Error('No service worker')), wait),
      ),
    ]);
  return {
    installFirst: false,
    async permit() {
      return (await win.Notification.requestPermission()) === 'granted';
    },
    async current() {
      const subscription = await (await ready()).pushManager.getSubscription();
      return subscription ? registrationWithKey(subscription) : null;
    },
    async subscribe(key) {
      const subscription = await (
        await ready()
      ).pushManager.subscribe({
        userVisibleOnly: true,
        applicationServerKey: base64UrlDecode(key),
      });
      return registrationWithKey(subscription);
    },
    async unsubscribe() {
      const subscription = await (await ready()).pushManager.getSubscription();
      await subscription?.unsubscribe();
    },
    onOpen(callback) {
      container.addEventListener('message', (event: MessageEvent) => {
        const data: unknown = event.data;
        if (isPlainObject(data) && data.type === 'civora.alert' && typeof data.url === 'string')
          callback(data.url);
      });
      // Messages posted before this point wait in the client's queue until it is started.
      container.startMessages();
      // A notification opened with no window open starts the page with `alert`; the whole
      // query goes, so that a reload does not open the same notification again.
      const address = new URL(win.location.href);
      const alert = address.searchParams.get('alert');
      if (!alert) return;
      win.history.replaceState(win.history.state, '', address.pathname + address.hash);
      callback(alert);
    },
  };
}

/** The adapter this browser supports, or null when it has no Web Push at all. */
export function createBrowserPushAdapter(win: BrowserWindow = window): BrowserPushAdapter | null {
  const pushCapable =
    'serviceWorker' in win.navigator && 'PushManager' in win && 'Notification' in win;
  if (pushCapable) return fullAdapter(win);
  return isIos(win.navigator) ? installFirstAdapter : null;
}
