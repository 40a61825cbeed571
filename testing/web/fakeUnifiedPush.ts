// A stand-in for the native UnifiedPush plug-in, for tests: every operation recorded, answers
// and failures set by the test, events emitted on demand. `onAndroid` puts it behind
// Capacitor's own plug-in registry, the way the Android build's native bridge serves it.
import { Capacitor } from '@capacitor/core';
import type { PushRegistration } from '../../web/lib/alerting/contract';
import type {
  EndpointEvent,
  OpenedNotification,
  UnifiedPushPlugin,
} from '../../web/lib/alerting/unifiedPush';

type Operation = 'permit' | 'register' | 'unregister' | 'registrations' | 'opened';
const OPERATIONS: Operation[] = ['permit', 'register', 'unregister', 'registrations', 'opened'];

interface Events {
  endpoint: EndpointEvent;
  opened: OpenedNotification;
}

export function registration(endpoint: string): PushRegistration {
  return { endpoint, p256dh: `p256dh of ${endpoint}`, auth: `auth of ${endpoint}` };
}

/**
 * The distributor gives each registration a new endpoint under
 * https://distributor.example/<instance>/<n>, n counting every registration made.
 */
export function fakeUnifiedPush() {
  const calls: unknown[][] = [];
  const failures = new Map<Operation, string>();
  const listeners: Record<keyof Events, ((data: unknown) => void)[]> = { endpoint: [], opened: [] };
  let made = 0;

  const state = {
    granted: true,
    /** The registrations the distributor holds, by instance. */
    instances: {} as Record<string, PushRegistration>,
    /** What `opened` answers: the notification the application was launched from. */
    launch: {} as OpenedNotification,
  };

  async function answer<T>(call: unknown[], operation: Operation, give: () => T): Promise<T> {
    calls.push(call);
    const code = failures.get(operation);
    if (code !== undefined) throw Object.assign(new Error(`${operation} failed`), { code });
    return give();
  }

  const plugin: UnifiedPushPlugin = {
    permit: () => answer(['permit'], 'permit', () => ({ granted: state.granted })),
    register: (options) =>
      answer(['register', options], 'register', () => {
        made += 1;
        const given = registration(`https://distributor.example/${options.instance}/${made}`);
        state.instances[options.instance] = given;
        return given;
      }),
    unregister: (options) =>
      answer(['unregister', options], 'unregister', () => {
        delete state.instances[options.instance];
      }),
    registrations: () =>
      answer(['registrations'], 'registrations', () => ({ instances: { ...state.instances } })),
    opened: () => answer(['opened'], 'opened', () => state.launch),
    async addListener(event: keyof Events, listener: (data: never) => void) {
      calls.push(['addListener', event]);
      listeners[event].push(listener as (data: unknown) => void);
      return { remove: async () => {} };
    },
  };

  return Object.assign(state, {
    plugin,
    /** Each operation as `[name, what the page passed]`, each listener as `['addListener', event]`. */
    calls,
    /** Makes every later call of the operation fail with an error carrying `code`. */
    fail(operation: Operation, code = 'FAILED') {
      failures.set(operation, code);
    },
    emit<E extends keyof Events>(event: E, data: Events[E]) {
      for (const listener of listeners[event]) listener(data);
    },
  });
}

interface NativeBridge {
  PluginHeaders?: { name: string; methods: { name: string; rtype: string }[] }[];
  nativePromise?: (plugin: string, method: string, options: unknown) => Promise<unknown>;
  nativeCallback?: (
    plugin: string,
    method: string,
    options: { eventName: keyof Events },
    callback: (data: unknown) => void,
  ) => string;
}

/**
 * Makes Capacitor report the platform "android" and serve `UnifiedPush` from the fake, as the
 * native bridge does: its operations as promises, its listeners as callbacks. Undone by
 * `offAndroid`. Capacitor reads the plug-in's methods when the page first registers it.
 */
export function onAndroid(plugin: UnifiedPushPlugin): void {
  Object.assign(globalThis, { androidBridge: {} });
  const bridge = Capacitor as unknown as NativeBridge;
  bridge.PluginHeaders = [
    {
      name: 'UnifiedPush',
      methods: [
        ...OPERATIONS.map((name) => ({ name, rtype: 'promise' })),
        { name: 'addListener', rtype: 'callback' },
      ],
    },
  ];
  bridge.nativePromise = (_, method, options) =>
    (plugin[method as Operation] as (options: unknown) => Promise<unknown>)(options);
  bridge.nativeCallback = (_, _method, options, callback) => {
    void plugin.addListener(options.eventName as 'endpoint', callback);
    return 'callback';
  };
}

export function offAndroid(): void {
  Reflect.deleteProperty(globalThis, 'androidBridge');
}
