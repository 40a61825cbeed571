import { describe, expect, it } from 'vitest';
import type { BrowserPushAdapter, RegistrationWithKey } from './browserPushAdapter';
import {
  pushManifest,
  subscribeUrl,
  tenantEntry,
  unsubscribeUrl,
} from '../../../testing/web/builders';
import { fakeFetch } from '../../../testing/web/fakeFetch';
import { memoryStore } from '../../../testing/web/stores';
import { AlertingError } from './contract';
import { WebPushStrategy, type WebPushRecord } from './webPush';

const NOT_TAKEN = "Le site de la collectivité n'a pas pris l'abonnement. Réessayez plus tard.";

const K1 = `B${'a'.repeat(86)}`;
const K2 = `B${'b'.repeat(86)}`;

/**
 * The browser's push facilities: one subscription at most, a new endpoint for every
 * subscription made, and failures to order.
 */
function fakeBrowser(
  options: { installFirst?: boolean; permitted?: boolean; subscription?: RegistrationWithKey } = {},
) {
  const calls: string[] = [];
  const fail = new Set<'current' | 'subscribe' | 'unsubscribe'>();
  let made = 0;
  let opener: ((url: string) => void) | null = null;
  const browser = {
    calls,
    fail,
    subscription: options.subscription ?? null,
    open: (url: string) => opener?.(url),
  };
  const adapter: BrowserPushAdapter = {
    installFirst: options.installFirst ?? false,
    permit: async () => (calls.push('permit'), options.permitted ?? true),
    async current() {
      calls.push('current');
      if (fail.has('current')) throw new Error('No service worker');
      return browser.subscription;
    },
    async subscribe(key) {
      calls.push(`subscribe ${key[1]}`);
      if (fail.has('subscribe')) throw new Error('push service error');
      made += 1;
      browser.subscription = registration(`https://push.example/${made}`, key);
      return browser.subscription;
    },
    async unsubscribe() {
      calls.push('unsubscribe');
      if (fail.has('unsubscribe')) throw new Error('No service worker');
      browser.subscription = null;
    },
    onOpen: (callback) => void (opener = callback),
  };
  return { browser, adapter };
}

function registration(endpoint: string, key: string): RegistrationWithKey {
  return { endpoint, p256dh: `p256dh of ${endpoint}`, auth: `auth of ${endpoint}`, key };
}

/** The tenants' push addresses: every POST recorded, answered 201 unless told otherwise. */
const fakeSites = () => fakeFetch({ otherwise: 201 });

const EPINAL = tenantEntry('epinal');
const NANCY = tenantEntry('nancy');

const manifest = (slug: string, key: string | null = K1) => pushManifest(slug, key);

function record(slug: string, endpoint: string, key = K1, origin?: string): WebPushRecord {
  return {
    subscribeUrl: subscribeUrl(slug),
    unsubscribeUrl: unsubscribeUrl(slug),
    endpoint,
    origin: origin ?? `https://${slug}.example`,
    key,
  };
}

function setup(
  options: Parameters<typeof fakeBrowser>[0] & { stored?: Record<string, unknown> } = {},
) {
  const { browser, adapter } = fakeBrowser(options);
  const sites = fakeSites();
  const store = memoryStore(
    options.stored ? { 'civora.webpush': JSON.stringify(options.stored) } : {},
  );
  const strategy = new WebPushStrategy(adapter, sites.fetchFn, store);
  const stored = () => JSON.parse(store.data.get('civora.webpush') ?? 'null') as unknown;
  return { browser, sites, store, strategy, stored };
}

/** Lets every pending promise chain run to its end. */
const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('WebPushStrategy members', () => {
  it('offers exactly the manifests with a push block', () => {
    const { strategy } = setup();
    expect(strategy.offers(manifest('epinal'))).toBe(true);
    expect(strategy.offers(manifest('epinal', null))).toBe(false);
  });

  it.each([
    [false, null],
    [
      true,
      "Sur iPhone et iPad, les alertes arrivent dans l'application ajoutée à l'écran d'accueil (iOS 16.4 ou plus).",
    ],
  ])('with installFirst %s hints %j', (installFirst, hint) => {
    expect(setup({ installFirst }).strategy.hint).toBe(hint);
  });
});

describe('WebPushStrategy start', () => {
  it('subscribes the browser for the first authority and records what it was given', async () => {
    const { browser, sites, strategy, stored } = setup();
    await strategy.start(
      tenantEntry('golbey', { site: 'https://golbey.example:8443/mairie' }),
      manifest('golbey'),
    );
    expect(browser.calls).toEqual(['permit', 'current', 'subscribe a']);
    expect(sites.posts).toEqual([
      [
        subscribeUrl('golbey'),
        {
          endpoint: 'https://push.example/1',
          keys: {
            p256dh: 'p256dh of https://push.example/1',
            auth: 'auth of https://push.example/1',
          },
        },
      ],
    ]);
    expect(stored()).toEqual({
      golbey: record('golbey', 'https://push.example/1', K1, 'https://golbey.example:8443'),
    });
  });

  it('shares the subscription with a second authority that signs with the same key', async () => {
    const { browser, sites, strategy, stored } = setup();
    await strategy.start(EPINAL, manifest('epinal'));
    await strategy.start(NANCY, manifest('nancy'));
    expect(browser.calls.filter((call) => call.startsWith('subscribe'))).toEqual(['subscribe a']);
    expect(
      sites.posts.map(([url, body]) => [url, (body as { endpoint: string }).endpoint]),
    ).toEqual([
      [subscribeUrl('epinal'), 'https://push.example/1'],
      [subscribeUrl('nancy'), 'https://push.example/1'],
    ]);
    expect(stored()).toEqual({
      epinal: record('epinal', 'https://push.example/1'),
      nancy: record('nancy', 'https://push.example/1'),
    });
  });

  it('refuses another key while other authorities use the subscription, changing nothing', async () => {
    const { browser, sites, strategy, stored } = setup();
    await strategy.start(EPINAL, manifest('epinal'));
    const before = stored();
    await expect(strategy.start(NANCY, manifest('nancy', K2))).rejects.toEqual(
      new AlertingError(
        'Ce site signe ses alertes avec une autre clé que les collectivités dont vous recevez déjà les alertes : ce navigateur ne peut recevoir que les unes ou les autres.',
      ),
    );
    expect(browser.subscription?.key).toBe(K1);
    expect(browser.calls.slice(3)).toEqual(['permit', 'current']);
    expect(sites.posts).toHaveLength(1);
    expect(stored()).toEqual(before);
  });

  it.each([
    ['no member at all', {}],
    ['only a member of its own', { epinal: record('epinal', 'https://push.example/old') }],
  ])('replaces a browser subscription bound to another key when there is %s', async (_, stored) => {
    const old = registration('https://push.example/old', K2);
    const { browser, strategy, stored: read } = setup({ subscription: old, stored });
    await strategy.start(EPINAL, manifest('epinal'));
    expect(browser.calls).toEqual(['permit', 'current', 'unsubscribe', 'subscribe a']);
    expect(read()).toEqual({ epinal: record('epinal', 'https://push.example/1') });
  });

  it('subscribes with its own key when the browser lost the subscription of the others', async () => {
    const stored = { nancy: record('nancy', 'https://push.example/lost', K2) };
    const { browser, strategy, stored: read } = setup({ stored });
    await strategy.start(EPINAL, manifest('epinal'));
    expect(browser.calls).toEqual(['permit', 'current', 'subscribe a']);
    expect(read()).toEqual({ ...stored, epinal: record('epinal', 'https://push.example/1') });
  });

  type Failure = {
    options?: Parameters<typeof setup>[0];
    arrange?: (fixture: ReturnType<typeof setup>) => void;
    key?: string | null;
    message: string;
  };
  it.each<[string, Failure]>([
    [
      'a manifest without a push block',
      {
        key: null,
        message: "Le site de la collectivité n'envoie pas ses alertes en notification.",
      },
    ],
    [
      'install-first mode',
      {
        options: { installFirst: true },
        message:
          "Ajoutez d'abord l'application à l'écran d'accueil : bouton Partager de Safari, puis « Sur l'écran d'accueil ». Ouvrez-la depuis sa nouvelle icône, puis touchez de nouveau « Recevoir les alertes ».",
      },
    ],
    [
      'a refused permission',
      {
        options: { permitted: false },
        message:
          "Ce navigateur bloque les notifications de l'application : autorisez-les dans les réglages du site (près de l'adresse), puis réessayez.",
      },
    ],
    [
      'a failed subscription',
      {
        arrange: (f) => f.browser.fail.add('subscribe'),
        message: "Le navigateur n'a pas pu s'abonner aux notifications. Réessayez.",
      },
    ],
    [
      'an authority that refuses the subscription',
      {
        arrange: (f) => f.sites.answers.set(subscribeUrl('epinal'), 500),
        message: NOT_TAKEN,
      },
    ],
    [
      'an authority out of reach',
      {
        arrange: (f) => f.sites.answers.set(subscribeUrl('epinal'), 'offline'),
        message: NOT_TAKEN,
      },
    ],
  ])(
    'fails on %s with its sentence, no subscription left and nothing stored',
    async (_, { options, arrange, key = K1, message }) => {
      const fixture = setup(options);
      arrange?.(fixture);
      const error = await fixture.strategy.start(EPINAL, manifest('epinal', key)).catch((e) => e);
      expect(error).toBeInstanceOf(AlertingError);
      expect(error).toMatchObject({ message, help: null });
      expect(fixture.browser.subscription).toBeNull();
      expect(fixture.store.data.has('civora.webpush')).toBe(false);
    },
  );

  it('keeps the subscription that other authorities use when one refuses it', async () => {
    const { browser, sites, strategy, stored } = setup();
    await strategy.start(EPINAL, manifest('epinal'));
    sites.answers.set(subscribeUrl('nancy'), 404);
    await expect(strategy.start(NANCY, manifest('nancy'))).rejects.toThrow(NOT_TAKEN);
    expect(browser.subscription?.endpoint).toBe('https://push.example/1');
    expect(browser.calls).not.toContain('unsubscribe');
    expect(stored()).toEqual({ epinal: record('epinal', 'https://push.example/1') });
  });

  it('keeps the subscription for an authority that subscribed while the refusing one waited', async () => {
    const { browser, sites, strategy, stored } = setup();
    sites.answers.set(subscribeUrl('epinal'), 500);
    const release = sites.hold(subscribeUrl('epinal'));
    const refused = strategy.start(EPINAL, manifest('epinal')).catch((e: unknown) => e);
    await settle();
    expect(sites.posts).toHaveLength(1);
    await strategy.start(NANCY, manifest('nancy'));
    release();
    expect(await refused).toMatchObject({
      message: NOT_TAKEN,
    });
    expect(browser.subscription?.endpoint).toBe('https://push.example/1');
    expect(browser.calls).not.toContain('unsubscribe');
    expect(stored()).toEqual({ nancy: record('nancy', 'https://push.example/1') });
  });

  it.each([
    ['the worker is late', 'current'],
    ['the old subscription cannot be cancelled', 'unsubscribe'],
  ] as const)(
    'fails with an error of its own, left to the catch-all sentence, when %s',
    async (_, failing) => {
      const { browser, strategy, store } = setup({
        subscription: registration('https://push.example/old', K2),
      });
      browser.fail.add(failing);
      const error = await strategy.start(EPINAL, manifest('epinal')).catch((e) => e);
      expect(error).toBeInstanceOf(Error);
      expect(error).not.toBeInstanceOf(AlertingError);
      expect(store.data.has('civora.webpush')).toBe(false);
    },
  );
});

describe('WebPushStrategy stop', () => {
  it('tells the authority, forgets it and ends the subscription with the last one', async () => {
    const { browser, sites, strategy, stored } = setup();
    await strategy.start(EPINAL, manifest('epinal'));
    await strategy.start(NANCY, manifest('nancy'));

    await strategy.stop('epinal');
    expect(stored()).toEqual({ nancy: record('nancy', 'https://push.example/1') });
    expect(sites.posts.at(-1)).toEqual([
      unsubscribeUrl('epinal'),
      { endpoint: 'https://push.example/1' },
    ]);
    expect(browser.subscription).not.toBeNull();

    await strategy.stop('nancy');
    expect(stored()).toEqual({});
    expect(browser.subscription).toBeNull();
  });

  it('forgets the member even when the authority and the browser both fail', async () => {
    const { browser, sites, strategy, stored } = setup({
      stored: { epinal: record('epinal', 'https://push.example/1') },
    });
    sites.answers.set(unsubscribeUrl('epinal'), 'offline');
    browser.fail.add('unsubscribe');
    await expect(strategy.stop('epinal')).resolves.toBeUndefined();
    expect(stored()).toEqual({});
  });

  it('does nothing for a slug without a member', async () => {
    const stored = { nancy: record('nancy', 'https://push.example/1') };
    const { browser, sites, strategy, store } = setup({ stored });
    const text = store.data.get('civora.webpush');
    await strategy.stop('epinal');
    expect(store.data.get('civora.webpush')).toBe(text);
    expect(sites.posts).toEqual([]);
    expect(browser.calls).toEqual([]);
  });
});

describe('WebPushStrategy resume: re-synchronisation', () => {
  it('asks the browser nothing when no authority is subscribed', async () => {
    const { browser, strategy, store } = setup();
    strategy.resume(() => {});
    await settle();
    expect(browser.calls).toEqual([]);
    expect(store.data.has('civora.webpush')).toBe(false);
  });

  it('sends nothing when every member already holds the current endpoint', async () => {
    const stored = {
      epinal: record('epinal', 'https://push.example/1'),
      nancy: record('nancy', 'https://push.example/1'),
    };
    const {
      browser,
      sites,
      strategy,
      stored: read,
    } = setup({
      stored,
      subscription: registration('https://push.example/1', K1),
    });
    strategy.resume(() => {});
    await settle();
    expect(browser.calls).toEqual(['current']);
    expect(sites.posts).toEqual([]);
    expect(read()).toEqual(stored);
  });

  it('after a lost subscription subscribes with the first key, moves each authority and drops the others', async () => {
    const stored = {
      epinal: record('epinal', 'https://push.example/old'),
      nancy: record('nancy', 'https://push.example/old', K2),
      golbey: record('golbey', 'https://push.example/old'),
      vittel: record('vittel', 'https://push.example/old'),
    };
    const { browser, sites, strategy, stored: read } = setup({ stored });
    sites.answers.set(subscribeUrl('golbey'), 410);
    strategy.resume(() => {});
    await settle();
    expect(browser.calls).toEqual(['current', 'subscribe a']);
    const old = { endpoint: 'https://push.example/old' };
    const body = {
      endpoint: 'https://push.example/1',
      keys: { p256dh: 'p256dh of https://push.example/1', auth: 'auth of https://push.example/1' },
    };
    expect(sites.posts).toEqual([
      [unsubscribeUrl('epinal'), old],
      [subscribeUrl('epinal'), body],
      [unsubscribeUrl('nancy'), old],
      [unsubscribeUrl('golbey'), old],
      [subscribeUrl('golbey'), body],
      [unsubscribeUrl('vittel'), old],
      [subscribeUrl('vittel'), body],
    ]);
    expect(read()).toEqual({
      epinal: record('epinal', 'https://push.example/1'),
      vittel: record('vittel', 'https://push.example/1'),
    });
  });

  it('leaves the members as they were when the browser fails', async () => {
    const stored = { epinal: record('epinal', 'https://push.example/old') };
    const { browser, sites, strategy, store } = setup({ stored });
    browser.fail.add('subscribe');
    const text = store.data.get('civora.webpush');
    strategy.resume(() => {});
    await settle();
    expect(sites.posts).toEqual([]);
    expect(store.data.get('civora.webpush')).toBe(text);
  });

  it('neither undoes a stop nor loses a start made while it ran', async () => {
    const stored = {
      epinal: record('epinal', 'https://push.example/old'),
      nancy: record('nancy', 'https://push.example/old'),
    };
    const {
      sites,
      strategy,
      stored: read,
    } = setup({
      stored,
      subscription: registration('https://push.example/1', K1),
    });
    const release = sites.hold(unsubscribeUrl('epinal'));
    strategy.resume(() => {});
    await settle();
    await strategy.stop('nancy');
    await strategy.start(tenantEntry('vittel'), manifest('vittel'));
    release();
    await settle();
    expect(read()).toEqual({
      epinal: record('epinal', 'https://push.example/1'),
      vittel: record('vittel', 'https://push.example/1'),
    });
  });
});

describe('WebPushStrategy resume: opened notifications', () => {
  const stored = {
    nancy: record('nancy', 'https://push.example/1'),
    epinal: record('epinal', 'https://push.example/1', K1, 'https://ville.example'),
    golbey: record('golbey', 'https://push.example/1', K1, 'https://ville.example'),
  };

  it.each([
    ['an address on a subscribed origin', 'https://nancy.example/alertes/12', 'nancy'],
    ['the first of two authorities on one origin', 'https://ville.example/a?b=1#c', 'epinal'],
    ['an address on no subscribed origin', 'https://autre.example/alertes/12', null],
    ['an address on another port of that origin', 'https://nancy.example:444/', null],
    ['an address that does not parse', 'pas une adresse', null],
  ])('reports %s to the page', async (_, address, slug) => {
    const { browser, strategy } = setup({
      stored,
      subscription: registration('https://push.example/1', K1),
    });
    const opened: [string, string][] = [];
    strategy.resume((...args) => opened.push(args));
    browser.open(address);
    expect(opened).toEqual(slug ? [[slug, address]] : []);
  });
});
