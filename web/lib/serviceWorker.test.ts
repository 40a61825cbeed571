import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { registerServiceWorker } from './serviceWorker';

const toolkit = vi.hoisted(() => ({
  made: [] as { url: string; options: unknown; registered: unknown[] }[],
  listeners: new Map<string, (event: { isUpdate?: boolean; isExternal?: boolean }) => void>(),
  fail: false,
}));

vi.mock('workbox-window', () => ({
  Workbox: class {
    private readonly record;
    constructor(url: string, options: unknown) {
      this.record = { url, options, registered: [] as unknown[] };
      toolkit.made.push(this.record);
    }
    addEventListener(type: string, listener: (event: object) => void) {
      toolkit.listeners.set(type, listener);
    }
    async register(options: unknown) {
      this.record.registered.push(options);
      if (toolkit.fail) throw new TypeError('Failed to register a ServiceWorker');
    }
  },
}));

beforeEach(() => {
  Object.defineProperty(navigator, 'serviceWorker', { configurable: true, value: {} });
});

afterEach(() => {
  Reflect.deleteProperty(navigator, 'serviceWorker');
  toolkit.made.length = 0;
  toolkit.listeners.clear();
  toolkit.fail = false;
});

describe('registerServiceWorker', () => {
  it('registers /sw.js at the root as a classic script, at once', async () => {
    await registerServiceWorker(() => {});
    expect(toolkit.made).toEqual([
      {
        url: '/sw.js',
        options: { scope: '/', type: 'classic' },
        registered: [{ immediate: true }],
      },
    ]);
  });

  it.each([
    ['the first installation', {}, 0],
    ['an update of the worker that controlled the page', { isUpdate: true }, 1],
    ['a worker another page registered', { isExternal: true }, 1],
  ])('on the activation of %s reloads the page %i time(s)', async (_, event, reloads) => {
    const reload = vi.fn();
    await registerServiceWorker(reload);
    toolkit.listeners.get('activated')!(event);
    expect(reload).toHaveBeenCalledTimes(reloads);
  });

  it('ignores a failed registration', async () => {
    toolkit.fail = true;
    await expect(registerServiceWorker(() => {})).resolves.toBeUndefined();
  });

  it('does nothing in a browser without service workers', async () => {
    Reflect.deleteProperty(navigator, 'serviceWorker');
    await registerServiceWorker(() => {});
    expect(toolkit.made).toEqual([]);
  });
});
