import { describe, expect, it, vi } from 'vitest';
import {
  pushManifest,
  subscribeUrl,
  tenantEntry,
  unsubscribeUrl,
} from '../../../testing/web/builders';
import { fakeFetch, type FetchAnswer } from '../../../testing/web/fakeFetch';
import { memoryStore } from '../../../testing/web/stores';
import { AlertingError } from './contract';
import { fakeUnifiedPush, registration } from '../../../testing/web/fakeUnifiedPush';
import { UnifiedPushStrategy, unifiedPushPlugin, type UnifiedPushRecord } from './unifiedPush';

const K1 = `B${'a'.repeat(86)}`;
const K2 = `B${'b'.repeat(86)}`;

/** The tenants' push addresses: every POST recorded in order, answered 201 unless told. */
const fakeSites = () => fakeFetch({ otherwise: 201 });

const manifest = (slug: string, key: string | null = K1) =>
  pushManifest(slug, key, `Ville de ${slug}`);

function record(slug: string, endpoint: string): UnifiedPushRecord {
  return { subscribeUrl: subscribeUrl(slug), unsubscribeUrl: unsubscribeUrl(slug), endpoint };
}

const subscription = (endpoint: string) => ({
  endpoint,
  keys: { p256dh: `p256dh of ${endpoint}`, auth: `auth of ${endpoint}` },
});

function setup(stored?: Record<string, unknown>) {
  const device = fakeUnifiedPush();
  const sites = fakeSites();
  const store = memoryStore(stored ? { 'civora.push': JSON.stringify(stored) } : {});
  const strategy = new UnifiedPushStrategy(device.plugin, sites.fetchFn, store);
  const read = () => JSON.parse(store.data.get('civora.push') ?? 'null') as unknown;
  return { device, sites, store, strategy, read };
}

/** Lets every pending promise chain run to its end. */
const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

const EPINAL = tenantEntry('epinal');
const NANCY = tenantEntry('nancy');

describe('UnifiedPushStrategy members', () => {
  it('has no hint and offers exactly the manifests with a push block', () => {
    const { strategy } = setup();
    expect(strategy.hint).toBeNull();
    expect(strategy.offers(manifest('epinal'))).toBe(true);
    expect(strategy.offers(manifest('epinal', null))).toBe(false);
  });
});

describe('UnifiedPushStrategy start', () => {
  it('registers an instance named by the slug, tells the authority and records it', async () => {
    const { device, sites, strategy, read } = setup();
    await strategy.start(EPINAL, manifest('epinal'));
    expect(device.calls).toEqual([
      ['permit'],
      ['register', { instance: 'epinal', vapid: K1, name: 'Ville de epinal' }],
    ]);
    expect(sites.posts).toEqual([
      [subscribeUrl('epinal'), subscription('https://distributor.example/epinal/1')],
    ]);
    expect(read()).toEqual({ epinal: record('epinal', 'https://distributor.example/epinal/1') });
  });

  it('asks nothing of the plug-in for a manifest without a push block', async () => {
    const { device, sites, strategy, read } = setup();
    const error = await strategy.start(EPINAL, manifest('epinal', null)).catch((e: unknown) => e);
    expect(error).toBeInstanceOf(AlertingError);
    expect((error as AlertingError).message).toBe(
      "Le site de la collectivité n'envoie pas ses alertes en notification.",
    );
    expect((error as AlertingError).help).toBeNull();
    expect(device.calls).toEqual([]);
    expect(sites.posts).toEqual([]);
    expect(read()).toBeNull();
  });

  it('subscribes two authorities with different keys side by side', async () => {
    const { device, sites, strategy, read } = setup();
    await strategy.start(EPINAL, manifest('epinal', K1));
    await strategy.start(NANCY, manifest('nancy', K2));
    expect(device.calls.filter(([name]) => name === 'register')).toEqual([
      ['register', { instance: 'epinal', vapid: K1, name: 'Ville de epinal' }],
      ['register', { instance: 'nancy', vapid: K2, name: 'Ville de nancy' }],
    ]);
    expect(sites.posts).toEqual([
      [subscribeUrl('epinal'), subscription('https://distributor.example/epinal/1')],
      [subscribeUrl('nancy'), subscription('https://distributor.example/nancy/2')],
    ]);
    expect(read()).toEqual({
      epinal: record('epinal', 'https://distributor.example/epinal/1'),
      nancy: record('nancy', 'https://distributor.example/nancy/2'),
    });
    expect(Object.keys(device.instances)).toEqual(['epinal', 'nancy']);
  });

  it.each<[string, FetchAnswer]>([
    ['refuses', 500],
    ['cannot be reached', 'offline'],
  ])('unregisters again and stores nothing when the authority %s', async (_, answer) => {
    const earlier = { nancy: record('nancy', 'https://distributor.example/nancy/0') };
    const { device, sites, strategy, read } = setup(earlier);
    sites.answers.set(subscribeUrl('epinal'), answer);
    const error = await strategy.start(EPINAL, manifest('epinal')).catch((e: unknown) => e);
    expect(error).toBeInstanceOf(AlertingError);
    expect((error as AlertingError).message).toBe(
      "Le site de la collectivité n'a pas pris l'abonnement. Réessayez plus tard.",
    );
    expect(device.calls.at(-1)).toEqual(['unregister', { instance: 'epinal' }]);
    expect(device.instances).toEqual({});
    expect(read()).toEqual(earlier);
  });

  it('gives the same message when unregistering after a refusal fails too', async () => {
    const { device, sites, strategy, read } = setup();
    sites.answers.set(subscribeUrl('epinal'), 404);
    device.fail('unregister');
    await expect(strategy.start(EPINAL, manifest('epinal'))).rejects.toThrow(
      "Le site de la collectivité n'a pas pris l'abonnement. Réessayez plus tard.",
    );
    expect(read()).toBeNull();
  });

  it('takes a registration without an endpoint as a distributor that did not answer', async () => {
    const { device, sites, strategy, read } = setup();
    device.plugin.register = async () => ({ endpoint: '', p256dh: 'p', auth: 'a' });
    await expect(strategy.start(EPINAL, manifest('epinal'))).rejects.toThrow(
      "L'application de distribution des notifications n'a pas répondu. Réessayez.",
    );
    expect(sites.posts).toEqual([]);
    expect(read()).toBeNull();
  });
});

describe('UnifiedPushStrategy stop', () => {
  it('unregisters, forgets the member and tells the authority to forget its endpoint', async () => {
    const { device, sites, strategy, read } = setup({
      epinal: record('epinal', 'https://distributor.example/epinal/1'),
      nancy: record('nancy', 'https://distributor.example/nancy/2'),
    });
    await strategy.stop('epinal');
    expect(device.calls).toEqual([['unregister', { instance: 'epinal' }]]);
    expect(sites.posts).toEqual([
      [unsubscribeUrl('epinal'), { endpoint: 'https://distributor.example/epinal/1' }],
    ]);
    expect(read()).toEqual({ nancy: record('nancy', 'https://distributor.example/nancy/2') });
  });

  it('without a member still unregisters the instance and sends nothing', async () => {
    const stored = { nancy: record('nancy', 'https://distributor.example/nancy/2') };
    const { device, sites, store, strategy } = setup(stored);
    await strategy.stop('epinal');
    expect(device.calls).toEqual([['unregister', { instance: 'epinal' }]]);
    expect(sites.posts).toEqual([]);
    expect(store.data.get('civora.push')).toBe(JSON.stringify(stored));
  });

  it('forgets the member when unregistering and the request both fail', async () => {
    const { device, sites, strategy, read } = setup({
      epinal: record('epinal', 'https://distributor.example/epinal/1'),
    });
    device.fail('unregister');
    sites.answers.set(unsubscribeUrl('epinal'), 'offline');
    await expect(strategy.stop('epinal')).resolves.toBeUndefined();
    expect(sites.posts).toHaveLength(1);
    expect(read()).toEqual({});
  });

  it('asks the authority to forget the endpoint handed out while unregistering', async () => {
    const { device, sites, strategy, read } = setup({
      epinal: record('epinal', 'https://distributor.example/epinal/1'),
    });
    const unregister = device.plugin.unregister.bind(device.plugin);
    device.plugin.unregister = async (options) => {
      device.emit('endpoint', { instance: 'epinal', ...registration('https://new.example/e') });
      return unregister(options);
    };
    strategy.resume(() => {});
    await settle();
    sites.posts.length = 0;
    await strategy.stop('epinal');
    expect(sites.posts.at(-1)).toEqual([
      unsubscribeUrl('epinal'),
      { endpoint: 'https://new.example/e' },
    ]);
    expect(read()).toEqual({});
  });
});

describe('UnifiedPushStrategy resume', () => {
  it('syncs the registrations, listens, then asks for the notification it was launched from', async () => {
    const { device, strategy } = setup();
    strategy.resume(() => {});
    await settle();
    expect(device.calls).toEqual([
      ['registrations'],
      ['addListener', 'endpoint'],
      ['addListener', 'opened'],
      ['opened'],
    ]);
  });

  it('announces an unchanged endpoint once and leaves the member as it was', async () => {
    const stored = { epinal: record('epinal', 'https://distributor.example/epinal/1') };
    const { device, sites, store, strategy } = setup(stored);
    device.instances.epinal = registration('https://distributor.example/epinal/1');
    strategy.resume(() => {});
    await settle();
    expect(sites.posts).toEqual([
      [subscribeUrl('epinal'), subscription('https://distributor.example/epinal/1')],
    ]);
    expect(store.data.get('civora.push')).toBe(JSON.stringify(stored));
  });

  it('moves a member whose endpoint changed between runs', async () => {
    const { device, sites, strategy, read } = setup({
      epinal: record('epinal', 'https://distributor.example/epinal/1'),
    });
    device.instances.epinal = registration('https://distributor.example/epinal/7');
    strategy.resume(() => {});
    await settle();
    expect(sites.posts).toEqual([
      [unsubscribeUrl('epinal'), { endpoint: 'https://distributor.example/epinal/1' }],
      [subscribeUrl('epinal'), subscription('https://distributor.example/epinal/7')],
    ]);
    expect(read()).toEqual({ epinal: record('epinal', 'https://distributor.example/epinal/7') });
  });

  it('ignores an instance without a member and a member without a registration', async () => {
    const stored = { nancy: record('nancy', 'https://distributor.example/nancy/2') };
    const { device, sites, store, strategy } = setup(stored);
    device.instances.metz = registration('https://distributor.example/metz/3');
    strategy.resume(() => {});
    await settle();
    expect(sites.posts).toEqual([]);
    expect(device.calls.filter(([name]) => name === 'unregister')).toEqual([]);
    expect(Object.keys(device.instances)).toEqual(['metz']);
    expect(store.data.get('civora.push')).toBe(JSON.stringify(stored));
  });

  it('passes a new endpoint on at once, old one forgotten first, even when both requests fail', async () => {
    const { device, sites, strategy, read } = setup({
      epinal: record('epinal', 'https://distributor.example/epinal/1'),
      nancy: record('nancy', 'https://distributor.example/nancy/2'),
    });
    sites.answers.set(unsubscribeUrl('epinal'), 'offline');
    sites.answers.set(subscribeUrl('epinal'), 500);
    strategy.resume(() => {});
    await settle();

    device.emit('endpoint', { instance: 'epinal', ...registration('https://new.example/a') });
    expect(read()).toEqual({
      epinal: record('epinal', 'https://new.example/a'),
      nancy: record('nancy', 'https://distributor.example/nancy/2'),
    });
    device.emit('endpoint', { instance: 'epinal', ...registration('https://new.example/b') });
    expect(sites.posts).toEqual([
      [unsubscribeUrl('epinal'), { endpoint: 'https://distributor.example/epinal/1' }],
      [subscribeUrl('epinal'), subscription('https://new.example/a')],
      [unsubscribeUrl('epinal'), { endpoint: 'https://new.example/a' }],
      [subscribeUrl('epinal'), subscription('https://new.example/b')],
    ]);
    await settle();
    expect(read()).toEqual({
      epinal: record('epinal', 'https://new.example/b'),
      nancy: record('nancy', 'https://distributor.example/nancy/2'),
    });
  });

  it.each<[string, unknown]>([
    ['an instance without a member', { instance: 'metz', ...registration('https://x.example/') }],
    ['no instance', registration('https://x.example/')],
    ['no endpoint', { instance: 'epinal', p256dh: 'p', auth: 'a' }],
  ])('ignores an endpoint event with %s', async (_, event) => {
    const stored = { epinal: record('epinal', 'https://distributor.example/epinal/1') };
    const { device, sites, store, strategy } = setup(stored);
    strategy.resume(() => {});
    await settle();
    device.emit('endpoint', event as never);
    expect(sites.posts).toEqual([]);
    expect(store.data.get('civora.push')).toBe(JSON.stringify(stored));
  });

  it('sends nothing for a stored member whose addresses are not HTTPS', async () => {
    const stored = {
      epinal: { ...record('epinal', 'https://e/1'), subscribeUrl: 'http://epinal.example/' },
    };
    const { device, sites, store, strategy } = setup(stored);
    device.instances.epinal = registration('https://e/2');
    strategy.resume(() => {});
    await settle();
    await strategy.stop('epinal');
    expect(sites.posts).toEqual([]);
    expect(store.data.get('civora.push')).toBe('{}');
  });

  const PAGE = 'https://epinal.example/actualites/travaux';

  it.each<[string, object, unknown[][]]>([
    ['both', { instance: 'epinal', url: PAGE }, [['epinal', PAGE]]],
    ['no instance', { url: PAGE }, []],
    ['no url', { instance: 'epinal' }, []],
    ['an empty url', { instance: 'epinal', url: '' }, []],
  ])('opens the notification it was launched from with %s', async (_, launch, opened) => {
    const { device, strategy } = setup();
    device.launch = launch;
    const onOpen = vi.fn();
    strategy.resume(onOpen);
    await settle();
    expect(onOpen.mock.calls).toEqual(opened);
  });

  it('opens a notification the user opens while it runs', async () => {
    const { device, strategy } = setup();
    const onOpen = vi.fn();
    strategy.resume(onOpen);
    await settle();
    device.emit('opened', { instance: 'nancy', url: 'https://nancy.example/' });
    device.emit('opened', { url: 'https://nancy.example/' });
    expect(onOpen.mock.calls).toEqual([['nancy', 'https://nancy.example/']]);
  });

  it('keeps listening when the registrations and the launch cannot be had', async () => {
    const { device, sites, strategy } = setup({
      epinal: record('epinal', 'https://distributor.example/epinal/1'),
    });
    device.fail('registrations');
    device.fail('opened');
    const onOpen = vi.fn();
    strategy.resume(onOpen);
    await settle();
    device.emit('opened', { instance: 'epinal', url: PAGE });
    device.emit('endpoint', { instance: 'epinal', ...registration('https://new.example/a') });
    expect(onOpen.mock.calls).toEqual([['epinal', PAGE]]);
    expect(sites.posts.map(([url]) => url)).toEqual([
      unsubscribeUrl('epinal'),
      subscribeUrl('epinal'),
    ]);
  });

  it('without the native plug-in resumes and stops quietly, and cannot start', async () => {
    // Outside the Android build Capacitor has no implementation: every call is refused.
    const { sites, store } = setup();
    const strategy = new UnifiedPushStrategy(unifiedPushPlugin(), sites.fetchFn, store);
    const onOpen = vi.fn();
    strategy.resume(onOpen);
    await settle();
    await expect(strategy.stop('epinal')).resolves.toBeUndefined();
    const error = await strategy.start(EPINAL, manifest('epinal')).catch((e: unknown) => e);
    expect(error).toBeInstanceOf(Error);
    expect(error).not.toBeInstanceOf(AlertingError);
    expect(onOpen).not.toHaveBeenCalled();
    expect(sites.posts).toEqual([]);
  });
});
