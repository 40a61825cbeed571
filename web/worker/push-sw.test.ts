import { describe, expect, it, vi } from 'vitest';
import source from './push-sw.js?raw';

const SCOPE = 'https://civora.localhost/';

/** Runs the handlers' script against a fake worker global with `windows` open. */
function worker(windows: { postMessage: unknown; focus: unknown }[] = []) {
  const handlers = new Map<string, (event: unknown) => void>();
  const showNotification = vi.fn(async (_title: string, _options: NotificationOptions) => {});
  const openWindow = vi.fn(async (_url: string) => null);
  const matchAll = vi.fn(async (_options: ClientQueryOptions) => windows);
  const self = {
    addEventListener: (type: string, handler: (event: unknown) => void) =>
      handlers.set(type, handler),
    registration: { scope: SCOPE, showNotification },
    clients: { matchAll, openWindow },
  };
  // The worker's script runs as the browser runs it, with `self` as its global.
  // eslint-disable-next-line @typescript-eslint/no-implied-eval
  new Function('self', source)(self);
  /** Dispatches an event and waits for what it asked the worker to keep alive. */
  async function dispatch(type: string, event: object) {
    const kept: Promise<unknown>[] = [];
    handlers.get(type)!({ ...event, waitUntil: (promise: Promise<unknown>) => kept.push(promise) });
    expect(kept).toHaveLength(1);
    await Promise.all(kept);
  }
  return { dispatch, showNotification, openWindow, matchAll };
}

/** A push message's data as the browser hands it over; null is a push without data. */
function pushData(text: string | null) {
  return text === null ? null : { json: () => JSON.parse(text) as unknown };
}

describe('push', () => {
  it.each<[string, string | null, string, NotificationOptions]>([
    ['no data', null, 'Alerte', { body: '', data: { url: null } }],
    ['data that is not JSON', 'Coupure', 'Alerte', { body: '', data: { url: null } }],
    ['a JSON list', '["Coupure"]', 'Alerte', { body: '', data: { url: null } }],
    ['JSON null', 'null', 'Alerte', { body: '', data: { url: null } }],
    [
      'every field',
      JSON.stringify({
        title: 'Urgent : Coupure',
        body: "Rue de la Gare jusqu'à 18 h.",
        url: 'https://epinal.example/alertes/3',
        tag: 'alerte-3',
        icon: 'https://epinal.example/icone.png',
      }),
      'Urgent : Coupure',
      {
        body: "Rue de la Gare jusqu'à 18 h.",
        data: { url: 'https://epinal.example/alertes/3' },
        tag: 'alerte-3',
        icon: 'https://epinal.example/icone.png',
      },
    ],
    [
      'empty or mistyped fields',
      JSON.stringify({ title: '', body: 3, url: { href: 'x' }, tag: '', icon: null }),
      'Alerte',
      { body: '', data: { url: null } },
    ],
  ])('with %s shows its notification', async (_, data, title, options) => {
    const sw = worker();
    await sw.dispatch('push', { data: pushData(data) });
    expect(sw.showNotification.mock.calls).toEqual([[title, options]]);
  });
});

describe('notificationclick', () => {
  const URL_ = 'https://epinal.example/alertes?id=3&x=é';

  it.each([
    ['with an address', URL_, [[{ type: 'civora.alert', url: URL_ }]]],
    ['without an address', null, []],
  ])('%s posts it to the first open window and focuses that window', async (_, url, posted) => {
    const first = { postMessage: vi.fn(), focus: vi.fn(async () => first) };
    const second = { postMessage: vi.fn(), focus: vi.fn() };
    const sw = worker([first, second]);
    const close = vi.fn();
    await sw.dispatch('notificationclick', { notification: { data: { url }, close } });
    expect(close).toHaveBeenCalled();
    expect(sw.matchAll).toHaveBeenCalledWith({ type: 'window', includeUncontrolled: true });
    expect(first.postMessage.mock.calls).toEqual(posted);
    expect(first.focus).toHaveBeenCalled();
    expect(second.postMessage).not.toHaveBeenCalled();
    expect(sw.openWindow).not.toHaveBeenCalled();
  });

  it.each([
    ['with an address', { url: URL_ }, `${SCOPE}?alert=${encodeURIComponent(URL_)}`],
    ['without an address', { url: null }, SCOPE],
    ['without data', null, SCOPE],
  ])('%s opens the scope when no window is open', async (_, data, opened) => {
    const sw = worker();
    await sw.dispatch('notificationclick', { notification: { data, close: () => {} } });
    expect(sw.openWindow.mock.calls).toEqual([[opened]]);
    expect(new URL(sw.openWindow.mock.calls[0]![0]).searchParams.get('alert')).toBe(
      data?.url ?? null,
    );
  });
});
