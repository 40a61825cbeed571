import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { normaliseManifest, type AlertLevel, type Collectivite } from '@civora/documents';
import { alert, tenantEntry } from '../../../testing/web/builders';
import { fakeFetch, jsonResponse, type FetchAnswer } from '../../../testing/web/fakeFetch';
import { memoryStore } from '../../../testing/web/stores';
import { AlertingError } from './contract';
import { DesktopPolling, fetchSiteAlerts } from './desktopPolling';
import type { DesktopNotifier } from './desktopNotifier';

/**
 * The tenants' sites, one answer per alerts document, settable between polls; every other
 * address out of reach.
 */
function fakeWeb() {
  const web = fakeFetch();
  return {
    ...web,
    publish(site: string, ...alerts: unknown[]) {
      web.answers.set(alertsUrl(site), jsonResponse({ items: alerts }));
    },
    answer(site: string, answer: FetchAnswer) {
      web.answers.set(alertsUrl(site), answer);
    },
    /** Keeps the next request to the site's alerts waiting until the test lets it go. */
    hold: (site: string) => web.hold(alertsUrl(site)),
  };
}

function alertsUrl(site: string): string {
  return `${site.endsWith('/') ? site : `${site}/`}app/alerts.json`;
}

function item(id: number, title: string, level: AlertLevel = 'urgent', text = `Détails ${id}.`) {
  return alert({ id, title, level, text });
}

const REFUSED = 'Le système refuse les notifications : autorisez-les, puis réessayez.';

function recordingNotifier(permitted = true) {
  const shown: [string, string][] = [];
  const tags: string[] = [];
  const levels: string[] = [];
  const listeners: ((tag: string) => void)[] = [];
  const notifier: DesktopNotifier = {
    refusal: async () => (permitted ? null : REFUSED),
    notify: (title, body, tag, level) => {
      shown.push([title, body]);
      tags.push(tag);
      levels.push(level);
    },
    onopen: (listener) => void listeners.push(listener),
  };
  /** The user opens a notification shown with `tag`. */
  const open = (tag: string) => listeners.forEach((listener) => listener(tag));
  return { notifier, shown, tags, levels, open, listeners };
}

function manifest(name: string) {
  return normaliseManifest({ name, site_url: 'https://unused.example/', sections: ['alerts'] });
}

const EPINAL = tenantEntry('epinal');
const NANCY = tenantEntry('nancy');
const GOLBEY = tenantEntry('golbey', { site: 'https://golbey.example/mairie' });

function setup(options: { permitted?: boolean; initial?: Record<string, string> } = {}) {
  const web = fakeWeb();
  const { notifier, shown } = recordingNotifier(options.permitted);
  const store = memoryStore(options.initial);
  const polling = new DesktopPolling(notifier, web.fetchFn, store);
  const watched = () => JSON.parse(store.data.get('civora.watched') ?? 'null') as unknown;
  /** Subscribes an authority whose site publishes `alerts` at that moment. */
  async function subscribe(entry: Collectivite, name: string, ...alerts: unknown[]) {
    web.publish(entry.site, ...alerts);
    await polling.start(entry, manifest(name));
  }
  return { web, shown, store, polling, watched, subscribe };
}

describe('fetchSiteAlerts', () => {
  it.each([
    ['https://epinal.example/', 'https://epinal.example/app/alerts.json'],
    ['https://golbey.example/mairie', 'https://golbey.example/mairie/app/alerts.json'],
    ['https://golbey.example/mairie/', 'https://golbey.example/mairie/app/alerts.json'],
  ])('reads %s at %s, without credentials or a cache mode', async (site, url) => {
    const web = fakeWeb();
    web.publish(site, item(2, 'B'), { id: 'x' }, item(1, 'A'));
    const alerts = await fetchSiteAlerts(web.fetchFn, site);
    expect(alerts?.map((a) => a.id)).toEqual([2, 1]);
    expect(web.calls).toEqual([{ url, init: { credentials: 'omit' } }]);
  });

  it.each<[string, FetchAnswer, number[] | null]>([
    ['a failed request', 'offline', null],
    ['a 404', 404, null],
    ['a 500', 500, null],
    ['a body that is not JSON', new Response('<html>'), null],
    ['a JSON body without items', new Response('{"alerts": []}'), []],
    ['a JSON list', new Response('[]'), []],
  ])('turns %s into its alerts, or null', async (_, answer, ids) => {
    const web = fakeWeb();
    web.answer(EPINAL.site, answer);
    const alerts = await fetchSiteAlerts(web.fetchFn, EPINAL.site);
    expect(alerts && alerts.map((a) => a.id)).toEqual(ids);
  });

  it('gives null for a site that is not an address, without a request', async () => {
    const web = fakeWeb();
    await expect(fetchSiteAlerts(web.fetchFn, 'not a url')).resolves.toBeNull();
    expect(web.calls).toEqual([]);
  });
});

describe('DesktopPolling start and stop', () => {
  it('offers for any manifest and carries its hint', () => {
    const { polling } = setup();
    expect(polling.offers(normaliseManifest({ name: 'X', site_url: 'https://x.example/' }))).toBe(
      true,
    );
    expect(polling.hint).toBe(
      "Les alertes arrivent tant que l'application est ouverte, même réduite.",
    );
  });

  it('marks the alerts already published as seen, beside the other members, without notifying', async () => {
    const { shown, watched, subscribe } = setup();
    await subscribe(NANCY, 'Nancy');
    await subscribe(EPINAL, 'Épinal', item(7, 'Coupure'), item(3, 'Travaux'));
    expect(watched()).toEqual({
      nancy: { site: NANCY.site, name: 'Nancy', seen: [] },
      epinal: { site: EPINAL.site, name: 'Épinal', seen: [7, 3] },
    });
    expect(shown).toEqual([]);
  });

  it('replaces the member of an authority subscribed again, without notifying', async () => {
    const { shown, watched, subscribe } = setup();
    await subscribe(EPINAL, 'Epinal', item(1, 'A'));
    await subscribe(EPINAL, 'Épinal', item(1, 'A'), item(2, 'B'));
    expect(watched()).toEqual({ epinal: { site: EPINAL.site, name: 'Épinal', seen: [1, 2] } });
    expect(shown).toEqual([]);
  });

  it.each([
    // The notifier knows which system refused, and so what the user must be told.
    { permitted: false, message: REFUSED, requests: 0 },
    {
      permitted: true,
      message: 'Le site de la collectivité est injoignable. Réessayez une fois connecté.',
      requests: 1,
    },
  ])('fails with "$message" and stores nothing', async ({ permitted, message, requests }) => {
    const before = JSON.stringify({ nancy: { site: NANCY.site, name: 'Nancy', seen: [4] } });
    const { web, polling, store } = setup({ permitted, initial: { 'civora.watched': before } });
    web.answer(EPINAL.site, 'offline');
    const failure = polling.start(EPINAL, manifest('Épinal'));
    await expect(failure).rejects.toBeInstanceOf(AlertingError);
    await expect(failure).rejects.toMatchObject({ message, help: null });
    expect(web.calls).toHaveLength(requests);
    expect(store.data.get('civora.watched')).toBe(before);
  });

  it('stop forgets the member alone, and a slug without one leaves the stored text untouched', async () => {
    const { polling, store, watched, subscribe } = setup();
    await subscribe(EPINAL, 'Épinal');
    await subscribe(NANCY, 'Nancy');
    await polling.stop('epinal');
    expect(watched()).toEqual({ nancy: { site: NANCY.site, name: 'Nancy', seen: [] } });
    // Written by hand, so that writing it back unchanged would still show.
    const text = JSON.stringify(watched(), null, 2);
    store.data.set('civora.watched', text);
    await polling.stop('golbey');
    expect(store.data.get('civora.watched')).toBe(text);
  });

  it('works for the run without a usable store', async () => {
    const web = fakeWeb();
    const { notifier, shown } = recordingNotifier();
    const polling = new DesktopPolling(notifier, web.fetchFn, null);
    web.publish(EPINAL.site, item(1, 'A'));
    await expect(polling.start(EPINAL, manifest('Épinal'))).resolves.toBeUndefined();
    await expect(polling.stop('epinal')).resolves.toBeUndefined();
    await polling.poll();
    expect(web.calls).toHaveLength(1);
    expect(shown).toEqual([]);
  });
});

describe('DesktopPolling poll', () => {
  it('notifies each later alert once, in document order, with its level prefix and name', async () => {
    const { web, shown, polling, watched, subscribe } = setup();
    await subscribe(EPINAL, 'Épinal');
    web.publish(
      EPINAL.site,
      item(5, 'Coupure', 'urgent', "Pas d'eau."),
      item(2, 'Tempête', 'important', 'Restez chez vous.'),
      item(9, 'Marché', 'information', ''),
    );
    await polling.poll();
    await polling.poll();
    expect(shown).toEqual([
      ['Urgent : Coupure', "Épinal : Pas d'eau."],
      ['Important : Tempête', 'Épinal : Restez chez vous.'],
      ['Marché', 'Épinal : '],
    ]);
    expect(watched()).toEqual({ epinal: { site: EPINAL.site, name: 'Épinal', seen: [5, 2, 9] } });
  });

  it('keeps seen through failed reads, then notifies only what is new to it', async () => {
    const { web, shown, polling, watched, subscribe } = setup();
    await subscribe(EPINAL, 'Épinal', item(1, 'Ancienne'));
    for (const answer of ['offline', 503, new Response('maintenance')] as FetchAnswer[]) {
      web.answer(EPINAL.site, answer);
      await polling.poll();
    }
    expect(shown).toEqual([]);
    expect(watched()).toMatchObject({ epinal: { seen: [1] } });
    web.publish(EPINAL.site, item(1, 'Ancienne'), item(2, 'Nouvelle'));
    await polling.poll();
    expect(shown).toEqual([['Urgent : Nouvelle', 'Épinal : Détails 2.']]);
  });

  it('forgets alerts that leave the document, so one that comes back is notified again', async () => {
    const { web, shown, polling, watched, subscribe } = setup();
    await subscribe(EPINAL, 'Épinal', item(1, 'A'));
    web.answer(EPINAL.site, new Response('{"status": "ok"}'));
    await polling.poll();
    expect(watched()).toMatchObject({ epinal: { seen: [] } });
    web.publish(EPINAL.site, item(1, 'A'));
    await polling.poll();
    expect(shown).toEqual([['Urgent : A', 'Épinal : Détails 1.']]);
  });

  it('reads a site with a path under that path', async () => {
    const { web, shown, polling, subscribe } = setup();
    await subscribe(GOLBEY, 'Golbey');
    web.publish(GOLBEY.site, item(1, 'A'));
    await polling.poll();
    expect(web.urls()).toEqual([
      'https://golbey.example/mairie/app/alerts.json',
      'https://golbey.example/mairie/app/alerts.json',
    ]);
    expect(shown).toHaveLength(1);
  });

  it('asks one authority at a time, in stored order, and goes on past one that fails', async () => {
    const { web, shown, polling, subscribe } = setup();
    await subscribe(EPINAL, 'Épinal');
    await subscribe(NANCY, 'Nancy');
    await subscribe(GOLBEY, 'Golbey');
    web.calls.length = 0;
    web.answer(EPINAL.site, 'offline');
    web.publish(NANCY.site, item(1, 'N'));
    web.publish(GOLBEY.site, item(1, 'G'));
    const releaseNancy = web.hold(NANCY.site);
    const poll = polling.poll();
    await vi.waitFor(() => expect(web.urls()).toHaveLength(2));
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(web.urls()).toEqual([alertsUrl(EPINAL.site), alertsUrl(NANCY.site)]);
    expect(web.inFlight()).toBe(1);
    releaseNancy();
    await poll;
    expect(web.urls()).toHaveLength(3);
    expect(shown.map(([, body]) => body)).toEqual(['Nancy : Détails 1.', 'Golbey : Détails 1.']);
  });

  it('does not bring back, nor notify for, an authority stopped while its request ran', async () => {
    const { web, shown, polling, watched, subscribe } = setup();
    await subscribe(EPINAL, 'Épinal');
    await subscribe(NANCY, 'Nancy');
    web.publish(EPINAL.site, item(1, 'A'));
    const release = web.hold(EPINAL.site);
    const poll = polling.poll();
    await vi.waitFor(() => expect(web.inFlight()).toBe(1));
    await polling.stop('epinal');
    release();
    await poll;
    expect(watched()).toEqual({ nancy: { site: NANCY.site, name: 'Nancy', seen: [] } });
    expect(shown).toEqual([]);
  });

  it('keeps fields changed by a subscription made while its request ran, and notifies nothing it saw', async () => {
    const { web, shown, polling, watched, subscribe } = setup();
    await subscribe(EPINAL, 'Epinal');
    web.publish(EPINAL.site, item(1, 'A'));
    const release = web.hold(EPINAL.site);
    const poll = polling.poll();
    await vi.waitFor(() => expect(web.inFlight()).toBe(1));
    await subscribe(EPINAL, 'Épinal', item(1, 'A'));
    release();
    await poll;
    expect(shown).toEqual([]);
    expect(watched()).toEqual({ epinal: { site: EPINAL.site, name: 'Épinal', seen: [1] } });
  });

  it('never lets a poll sent before a subscription bring back what the subscription marked as seen', async () => {
    const { web, shown, polling, watched, subscribe } = setup();
    await subscribe(EPINAL, 'Épinal');
    const release = web.hold(EPINAL.site);
    const slow = polling.poll();
    await vi.waitFor(() => expect(web.inFlight()).toBe(1));
    await subscribe(EPINAL, 'Épinal', item(1, 'A'));
    // The slow request answers with the document as it stood when it was sent.
    web.publish(EPINAL.site);
    release();
    await slow;
    expect(watched()).toEqual({ epinal: { site: EPINAL.site, name: 'Épinal', seen: [1] } });
    web.publish(EPINAL.site, item(1, 'A'));
    await polling.poll();
    expect(shown).toEqual([]);
  });

  it('drops a poll of the old address of an authority subscribed again at a new one', async () => {
    const { web, shown, polling, watched, subscribe } = setup();
    await subscribe(EPINAL, 'Épinal');
    const moved = tenantEntry('epinal', { site: 'https://epinal.example/ville/' });
    web.publish(EPINAL.site, item(1, 'Ancien site'));
    web.publish(moved.site, item(2, 'Nouveau site'));
    const releaseStart = web.hold(moved.site);
    const start = polling.start(moved, manifest('Épinal'));
    await vi.waitFor(() => expect(web.inFlight()).toBe(1));
    const releasePoll = web.hold(EPINAL.site);
    const poll = polling.poll();
    await vi.waitFor(() => expect(web.inFlight()).toBe(2));
    releaseStart();
    await start;
    releasePoll();
    await poll;
    expect(shown).toEqual([]);
    expect(watched()).toEqual({ epinal: { site: moved.site, name: 'Épinal', seen: [2] } });
  });

  it('notifies an alert once when two polls overlap and answer in turn', async () => {
    const { web, shown, polling, subscribe } = setup();
    await subscribe(EPINAL, 'Épinal');
    web.publish(EPINAL.site, item(1, 'A'));
    const releaseFirst = web.hold(EPINAL.site);
    const first = polling.poll();
    await vi.waitFor(() => expect(web.inFlight()).toBe(1));
    const releaseSecond = web.hold(EPINAL.site);
    const second = polling.poll();
    await vi.waitFor(() => expect(web.inFlight()).toBe(2));
    releaseFirst();
    await first;
    releaseSecond();
    await second;
    expect(shown).toEqual([['Urgent : A', 'Épinal : Détails 1.']]);
  });

  it('notifies an alert once when a slow poll overlaps the next, and a late answer undoes nothing', async () => {
    const { web, shown, polling, watched, subscribe } = setup();
    await subscribe(EPINAL, 'Épinal');
    web.publish(EPINAL.site, item(1, 'A'));
    const releaseSlow = web.hold(EPINAL.site);
    const slow = polling.poll();
    await vi.waitFor(() => expect(web.inFlight()).toBe(1));
    web.publish(EPINAL.site, item(1, 'A'), item(2, 'B'));
    await polling.poll();
    expect(shown.map(([title]) => title)).toEqual(['Urgent : A', 'Urgent : B']);
    // The slow request now answers with the document as it stood when it was sent.
    web.publish(EPINAL.site, item(1, 'A'));
    releaseSlow();
    await slow;
    expect(watched()).toMatchObject({ epinal: { seen: [1, 2] } });
    web.publish(EPINAL.site, item(1, 'A'), item(2, 'B'));
    await polling.poll();
    expect(shown).toHaveLength(2);
  });

  describe('a member with missing or mistyped fields', () => {
    const good = { site: NANCY.site, name: 'Nancy', seen: [] };
    it.each([
      ['not an object', 'epinal'],
      ['null', null],
      ['without seen', { site: EPINAL.site, name: 'Épinal' }],
      ['with seen not a list', { site: EPINAL.site, name: 'Épinal', seen: '1' }],
      ['with a seen id that is not an integer', { site: EPINAL.site, name: 'É', seen: [1, '2'] }],
      ['without name', { site: EPINAL.site, seen: [] }],
      ['with a site that is not an address', { site: 'epinal', name: 'Épinal', seen: [] }],
      ['with a site that is not HTTPS', { site: 'http://epinal.example/', name: 'É', seen: [] }],
    ])('%s is skipped and left as stored', async (_, member) => {
      const initial = JSON.stringify({ epinal: member, nancy: good });
      const { web, shown, polling, watched } = setup({ initial: { 'civora.watched': initial } });
      web.publish(EPINAL.site, item(1, 'A'));
      web.publish('http://epinal.example/', item(1, 'A'));
      web.publish(NANCY.site, item(2, 'N'));
      await expect(polling.poll()).resolves.toBeUndefined();
      expect(web.urls()).toEqual([alertsUrl(NANCY.site)]);
      expect(shown).toEqual([['Urgent : N', 'Nancy : Détails 2.']]);
      expect(watched()).toEqual({ epinal: member, nancy: { ...good, seen: [2] } });
    });

    it.each(['[]', 'null', '"text"', '{not json'])('a stored %s watches nothing', async (text) => {
      const { web, polling } = setup({ initial: { 'civora.watched': text } });
      await polling.poll();
      expect(web.calls).toEqual([]);
    });
  });
});

describe('DesktopPolling resume', () => {
  beforeEach(() => {
    vi.useFakeTimers();
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  it('polls at once and then every five minutes', async () => {
    const { web, shown, polling, subscribe } = setup();
    await subscribe(EPINAL, 'Épinal');
    web.calls.length = 0;
    const onOpen = vi.fn();
    polling.resume(onOpen);
    await vi.advanceTimersByTimeAsync(0);
    expect(web.calls).toHaveLength(1);
    web.publish(EPINAL.site, item(1, 'A'));
    await vi.advanceTimersByTimeAsync(299_999);
    expect(web.calls).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(web.calls).toHaveLength(2);
    expect(shown).toEqual([['Urgent : A', 'Épinal : Détails 1.']]);
    await vi.advanceTimersByTimeAsync(600_000);
    expect(web.calls).toHaveLength(4);
    expect(shown).toHaveLength(1);
    expect(onOpen).not.toHaveBeenCalled();
  });

  it('tags each notification with its authority, whose home an opened one shows, and gives the level', async () => {
    const web = fakeWeb();
    const store = memoryStore();
    const { notifier, shown, tags, levels, open, listeners } = recordingNotifier();
    const polling = new DesktopPolling(notifier, web.fetchFn, store);
    web.publish(EPINAL.site);
    await polling.start(EPINAL, manifest('Épinal'));
    web.publish(GOLBEY.site);
    await polling.start(GOLBEY, manifest('Golbey'));
    web.publish(EPINAL.site, item(1, 'A'), item(2, 'C', 'important'));
    web.publish(GOLBEY.site, item(7, 'B', 'information'));
    const onOpen = vi.fn();
    polling.resume(onOpen);
    polling.resume(() => {});
    await vi.advanceTimersByTimeAsync(0);
    expect(shown).toEqual([
      ['Urgent : A', 'Épinal : Détails 1.'],
      ['Important : C', 'Épinal : Détails 2.'],
      ['B', 'Golbey : Détails 7.'],
    ]);
    expect(tags).toEqual(['epinal', 'epinal', 'golbey']);
    // The desktop keeps an urgent notification until the user acts, and lets an information go.
    expect(levels).toEqual(['urgent', 'important', 'information']);
    expect(listeners).toHaveLength(1);
    open('golbey');
    expect(onOpen.mock.calls).toEqual([['golbey', null]]);
  });

  it('hands the page each read it goes by, before notifying from it, and no failed one', async () => {
    const { web, shown, polling, subscribe } = setup();
    await subscribe(EPINAL, 'Épinal', item(1, 'A'));
    // Each read: the authority, its alerts, and how many notifications had been shown by then.
    const reads: [string, number[], number][] = [];
    polling.resume(
      () => {},
      (slug, alerts) => reads.push([slug, alerts.map((a) => a.id), shown.length]),
    );
    await vi.advanceTimersByTimeAsync(0);
    web.publish(EPINAL.site, item(1, 'A'), item(2, 'B'));
    await vi.advanceTimersByTimeAsync(300_000);
    web.publish(EPINAL.site, item(2, 'B'));
    await vi.advanceTimersByTimeAsync(300_000);
    web.answer(EPINAL.site, 'offline');
    await vi.advanceTimersByTimeAsync(300_000);
    // What a subscription marks as seen is never notified: the page is given it to list.
    await subscribe(NANCY, 'Nancy', item(4, 'D'));
    expect(reads).toEqual([
      ['epinal', [1], 0],
      ['epinal', [1, 2], 0],
      ['epinal', [2], 1],
      ['nancy', [4], 1],
    ]);
  });

  it('takes the interval it is given, and a second resume adds no timer', async () => {
    const web = fakeWeb();
    const store = memoryStore({
      'civora.watched': JSON.stringify({ epinal: { site: EPINAL.site, name: 'É', seen: [] } }),
    });
    const polling = new DesktopPolling(recordingNotifier().notifier, web.fetchFn, store, 1_000);
    polling.resume(() => {});
    polling.resume(() => {});
    await vi.advanceTimersByTimeAsync(3_000);
    expect(web.calls).toHaveLength(4);
  });

  it('after a restart, the first poll notifies what was published while the page was closed', async () => {
    const first = setup();
    await first.subscribe(EPINAL, 'Épinal', item(1, 'Avant'));
    first.web.publish(EPINAL.site, item(1, 'Avant'), item(2, 'Pendant'));
    const { notifier, shown } = recordingNotifier();
    const restarted = new DesktopPolling(notifier, first.web.fetchFn, first.store);
    restarted.resume(() => {});
    await vi.advanceTimersByTimeAsync(0);
    expect(shown).toEqual([['Urgent : Pendant', 'Épinal : Détails 2.']]);
  });
});
