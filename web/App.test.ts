import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { render, screen, waitFor } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import App from './App.svelte';
import { AlertingError, type AlertingStrategy } from './lib/alerting/contract';
import { REGISTRY_URL } from './lib/registry/url';
import type { Alert } from '@civora/documents';
import { alert, tenantEntry } from '../testing/web/builders';
import { fakeFetch, jsonResponse, type FetchAnswer } from '../testing/web/fakeFetch';

const registry = [
  tenantEntry('epinal', { name: 'Épinal' }),
  tenantEntry('nancy', { name: 'Nancy' }),
  tenantEntry('metz', { name: 'Metz' }),
];

function manifest(name: string, site: string) {
  return { name, site_url: site, sections: ['alerts'] };
}

/** Documents the fake network answers with; anything else fails like an unreachable host. */
const documents: Array<[string, unknown]> = [
  [REGISTRY_URL, registry],
  ...registry.flatMap((e): Array<[string, unknown]> => [
    [`${e.site}app/manifest.json`, manifest(e.name, e.site)],
    [`${e.site}app/alerts.json`, { items: [] }],
  ]),
];

function seed(following: { followed: string[]; current: string | null }) {
  localStorage.setItem('civora.registry', JSON.stringify(registry));
  localStorage.setItem('civora.following', JSON.stringify({ ...following, declined: [] }));
}

function deferred() {
  let resolve!: () => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<void>((res, rej) => ((resolve = res), (reject = rej)));
  return { promise, resolve, reject };
}

/** A strategy whose calls are recorded and whose `start` the test settles. */
function fakeStrategy(start: () => Promise<void> = async () => {}) {
  const calls: unknown[][] = [];
  let onOpen: ((slug: string, url: string | null) => void) | null = null;
  let onRead: ((slug: string, alerts: Alert[]) => void) | undefined;
  const strategy: AlertingStrategy = {
    hint: null,
    offers: () => true,
    start: (c) => {
      calls.push(['start', c.slug]);
      return start();
    },
    stop: async (slug) => void calls.push(['stop', slug]),
    resume: (callback, readCallback) => {
      calls.push(['resume']);
      onOpen = callback;
      onRead = readCallback;
    },
  };
  return {
    strategy,
    calls,
    open: (slug: string, url: string | null) => onOpen!(slug, url),
    read: (slug: string, alerts: Alert[]) => onRead!(slug, alerts),
  };
}

beforeEach(() => {
  localStorage.clear();
  history.replaceState(null, '', '/');
  const answers = documents.map(([url, doc]): [string, FetchAnswer] => [url, jsonResponse(doc)]);
  vi.stubGlobal('fetch', fakeFetch({ answers }).fetchFn);
});
afterEach(() => {
  vi.unstubAllGlobals();
});

const offerButton = () => screen.findByRole('button', { name: 'Recevoir les alertes' });

describe('App with an alerting strategy', () => {
  it('resumes once after mounting, before asking for the registry', async () => {
    const order: string[] = [];
    const fake = fakeStrategy();
    fake.strategy.resume = () => void order.push('resume');
    const web = fakeFetch({
      otherwise: ({ url }) => (order.push(url === REGISTRY_URL ? 'registry' : 'other'), 'offline'),
    });
    vi.stubGlobal('fetch', web.fetchFn);
    render(App, { alerting: fake.strategy });
    await waitFor(() => expect(order).toContain('registry'));
    expect(order.filter((o) => o !== 'other')).toEqual(['resume', 'registry']);
  });

  it.each<[string, Error, string, string | null]>([
    [
      'another error',
      new TypeError('boom'),
      "Les alertes n'ont pas pu être activées. Réessayez.",
      null,
    ],
    [
      'an AlertingError with a help link',
      new AlertingError('Installez une application de distribution.', {
        text: 'Choisir une application',
        url: 'https://unifiedpush.org/users/distributors/',
      }),
      'Installez une application de distribution.',
      'https://unifiedpush.org/users/distributors/',
    ],
  ])('shows why a subscription failed: %s', async (_, error, message, help) => {
    seed({ followed: ['epinal'], current: 'epinal' });
    const fake = fakeStrategy(() => Promise.reject(error));
    render(App, { alerting: fake.strategy });
    await userEvent.click(await offerButton());
    const notice = await screen.findByRole('alert');
    expect(notice).toHaveTextContent(message);
    expect(notice.querySelector('a')?.getAttribute('href') ?? null).toBe(help);
    expect(localStorage.getItem('civora.notifications.epinal')).toBeNull();
    expect(await offerButton()).toBeEnabled();
  });

  it('stores "subscribed" for the authority it started, even after a switch', async () => {
    seed({ followed: ['epinal', 'nancy'], current: 'epinal' });
    const pending = deferred();
    const fake = fakeStrategy(() => pending.promise);
    render(App, { alerting: fake.strategy });
    await userEvent.click(await offerButton());
    expect(await offerButton()).toBeDisabled();
    expect(screen.getByRole('button', { name: 'Non merci' })).toBeEnabled();

    location.hash = '#/collectivites';
    await userEvent.click(await screen.findByRole('button', { name: /^Nancy/ }));
    await screen.findByText('Nancy', { selector: '.appbar-title' });
    pending.resolve();
    await waitFor(() =>
      expect(localStorage.getItem('civora.notifications.epinal')).toBe('subscribed'),
    );
    expect(localStorage.getItem('civora.notifications.nancy')).toBeNull();
    expect(await offerButton()).toBeInTheDocument();
  });

  it('stops delivery and stores "declined" when a subscribed authority is unfollowed', async () => {
    seed({ followed: ['epinal', 'nancy'], current: 'nancy' });
    localStorage.setItem('civora.notifications.epinal', 'subscribed');
    localStorage.setItem('civora.notifications.nancy', 'opened');
    const fake = fakeStrategy();
    history.replaceState(null, '', '/#/collectivites');
    render(App, { alerting: fake.strategy });
    await userEvent.click(await screen.findByRole('button', { name: /^Ne plus suivre\s*Épinal$/ }));
    await userEvent.click(await screen.findByRole('button', { name: /^Ne plus suivre\s*Nancy$/ }));
    expect(fake.calls.filter(([name]) => name === 'stop')).toEqual([['stop', 'epinal']]);
    expect(localStorage.getItem('civora.notifications.epinal')).toBe('declined');
    expect(localStorage.getItem('civora.notifications.nancy')).toBe('opened');
    expect(JSON.parse(localStorage.getItem('civora.following')!).followed).toEqual([]);
  });

  it('unsubscribes from the toggle tile without waiting for the strategy', async () => {
    seed({ followed: ['epinal'], current: 'epinal' });
    localStorage.setItem('civora.notifications.epinal', 'subscribed');
    const fake = fakeStrategy();
    fake.strategy.stop = (slug) => {
      fake.calls.push(['stop', slug]);
      return new Promise(() => {});
    };
    render(App, { alerting: fake.strategy });
    await userEvent.click(
      await screen.findByRole('button', { name: 'Ne plus recevoir les alertes' }),
    );
    expect(fake.calls).toContainEqual(['stop', 'epinal']);
    expect(localStorage.getItem('civora.notifications.epinal')).toBe('declined');
    expect(
      await screen.findByRole('button', { name: 'Recevoir les alertes en notification' }),
    ).toBeEnabled();
  });

  it('opens a notification of an unfollowed authority on its site, and ignores unknown ones', async () => {
    seed({ followed: ['epinal'], current: 'epinal' });
    const fake = fakeStrategy();
    render(App, { alerting: fake.strategy });
    await screen.findByText('Épinal', { selector: '.appbar-title' });

    const before = location.hash;
    fake.open('inconnue', 'https://inconnue.example/');
    expect(location.hash).toBe(before);
    expect(
      JSON.parse(localStorage.getItem('civora.following') ?? '{}').followed ?? [],
    ).not.toContain('inconnue');

    fake.open('metz', 'https://metz.example/alertes/12');
    expect(location.hash).toBe(
      '#/site?url=' + encodeURIComponent('https://metz.example/alertes/12'),
    );
    expect(JSON.parse(localStorage.getItem('civora.following')!)).toEqual({
      followed: ['epinal', 'metz'],
      current: 'metz',
      declined: [],
    });
    await waitFor(() =>
      expect(document.querySelector('iframe.site-frame')?.getAttribute('src')).toBe(
        'https://metz.example/alertes/12',
      ),
    );
  });

  it("opens a notification without an address on its authority's home", async () => {
    seed({ followed: ['epinal', 'metz'], current: 'epinal' });
    location.hash = '#/site';
    const fake = fakeStrategy();
    render(App, { alerting: fake.strategy });
    await screen.findByText('Épinal', { selector: '.appbar-title' });

    fake.open('metz', null);
    expect(location.hash).toBe('#/');
    await screen.findByText('Metz', { selector: '.appbar-title' });
    expect(JSON.parse(localStorage.getItem('civora.following')!).current).toBe('metz');
  });

  it("lists what the strategy has just read of the current authority's alerts, and keeps it", async () => {
    seed({ followed: ['epinal', 'nancy'], current: 'epinal' });
    const fake = fakeStrategy();
    render(App, { alerting: fake.strategy });
    await offerButton();
    const listed = () => screen.queryAllByRole('heading', { level: 3 }).map((h) => h.textContent);
    const cached = (slug: string) =>
      (
        JSON.parse(localStorage.getItem(`civora.tenant.${slug}`) ?? 'null') as {
          alerts: unknown;
        } | null
      )?.alerts;

    const water = alert({ id: 3, title: "Coupure d'eau" });
    fake.read('epinal', [water]);
    await waitFor(() => expect(listed()).toEqual(["Coupure d'eau"]));
    expect(cached('epinal')).toEqual([water]);

    // Another authority's read goes to no screen, and makes no cache of its own.
    fake.read('nancy', [alert({ id: 8, title: 'Tempête' })]);
    fake.read('epinal', []);
    await waitFor(() => expect(listed()).toEqual([]));
    expect(cached('epinal')).toEqual([]);
    expect(cached('nancy')).toBeUndefined();
  });

  it('offers no subscription and calls nothing without a strategy', async () => {
    seed({ followed: ['epinal'], current: 'epinal' });
    render(App, { alerting: null });
    await screen.findByRole('link', { name: /Le site/ });
    expect(screen.queryByRole('button', { name: /Recevoir les alertes/ })).toBeNull();
  });
});

describe('App following at start-up', () => {
  it('keeps a followed authority that an older stored registry copy lacks, until the registry host lists it', async () => {
    // The copy was written before Metz was followed, and its later write failed.
    localStorage.setItem(
      'civora.registry',
      JSON.stringify(registry.filter((e) => e.slug !== 'metz')),
    );
    const followed = { followed: ['epinal', 'metz'], current: 'epinal', declined: [] };
    localStorage.setItem('civora.following', JSON.stringify(followed));
    const web = fakeFetch({
      answers: documents.map(([url, doc]): [string, FetchAnswer] => [url, jsonResponse(doc)]),
    });
    const release = web.hold(REGISTRY_URL);
    vi.stubGlobal('fetch', web.fetchFn);
    render(App);
    const keptEntries = () =>
      (
        JSON.parse(localStorage.getItem('civora.followedEntries') ?? '[]') as { slug: string }[]
      ).map((entry) => entry.slug);

    // The stored copy is read and used: the following state is checked against it, not stored.
    await waitFor(() => expect(keptEntries()).toEqual(['epinal']));
    expect(JSON.parse(localStorage.getItem('civora.following')!)).toEqual(followed);

    // The registry host still lists Metz: it stays followed.
    release();
    await waitFor(() => expect(keptEntries()).toEqual(['epinal', 'metz']));
    expect(JSON.parse(localStorage.getItem('civora.following')!)).toEqual(followed);
  });
});
