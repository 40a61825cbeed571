// The Android build as the user meets it: Capacitor reports "android", the page builds its
// strategy over the native UnifiedPush plug-in (here a fake behind Capacitor's own plug-in
// registry) and the home screen drives it.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { render, screen, waitFor } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import App from './App.svelte';
import { detectPlatform } from './lib/platform';
import { REGISTRY_URL } from './lib/registry/url';
import { strategyFor } from './lib/alerting/strategies';
import { UnifiedPushStrategy } from './lib/alerting/unifiedPush';
import { tenantEntry } from '../testing/web/builders';
import { fakeFetch, jsonResponse, type FetchAnswer } from '../testing/web/fakeFetch';
import { fakeUnifiedPush, offAndroid, onAndroid } from '../testing/web/fakeUnifiedPush';

const KEY = `B${'k'.repeat(86)}`;
const SITE = 'https://epinal.example/';
const SUBSCRIBE = 'https://epinal.example/push/subscribe';
const ENDPOINT = 'https://distributor.example/epinal/1';

const registry = [tenantEntry('epinal', { name: 'Épinal', site: SITE })];

function manifest(push: boolean) {
  return {
    name: "Ville d'Épinal",
    site_url: SITE,
    sections: ['alerts'],
    push: push
      ? {
          public_key: KEY,
          subscribe_url: SUBSCRIBE,
          unsubscribe_url: 'https://epinal.example/push/unsubscribe',
        }
      : undefined,
  };
}

/** The sites the page reads and posts to; the subscribe address answers as the test says. */
function serve({ push = true, subscribe = 201 }: { push?: boolean; subscribe?: FetchAnswer } = {}) {
  const web = fakeFetch({
    answers: [
      [REGISTRY_URL, jsonResponse(registry)],
      [`${SITE}app/manifest.json`, jsonResponse(manifest(push))],
      [`${SITE}app/alerts.json`, jsonResponse({ items: [] })],
      [SUBSCRIBE, subscribe],
    ],
  });
  vi.stubGlobal('fetch', web.fetchFn);
  return web.posts;
}

/** Starts the page as the Android build does, on the home screen of Épinal. */
function startAndroid(device: ReturnType<typeof fakeUnifiedPush>) {
  onAndroid(device.plugin);
  expect(detectPlatform()).toBe('android');
  const alerting = strategyFor('android');
  expect(alerting).toBeInstanceOf(UnifiedPushStrategy);
  render(App, { alerting });
}

beforeEach(() => {
  localStorage.clear();
  history.replaceState(null, '', '/');
  localStorage.setItem('civora.registry', JSON.stringify(registry));
  localStorage.setItem(
    'civora.following',
    JSON.stringify({ followed: ['epinal'], current: 'epinal', declined: [] }),
  );
});
afterEach(() => {
  offAndroid();
  vi.unstubAllGlobals();
});

const offerButton = () => screen.findByRole('button', { name: 'Recevoir les alertes' });

describe('Alerts in the Android build', () => {
  it('offers alerts for an authority with a push block and subscribes it through the plug-in', async () => {
    const device = fakeUnifiedPush();
    const posts = serve();
    startAndroid(device);
    await userEvent.click(await offerButton());
    await screen.findByRole('button', { name: 'Ne plus recevoir les alertes' });

    expect(device.calls.filter(([name]) => name === 'permit' || name === 'register')).toEqual([
      ['permit'],
      ['register', { instance: 'epinal', vapid: KEY, name: "Ville d'Épinal" }],
    ]);
    expect(posts).toEqual([
      [
        SUBSCRIBE,
        {
          endpoint: ENDPOINT,
          keys: { p256dh: `p256dh of ${ENDPOINT}`, auth: `auth of ${ENDPOINT}` },
        },
      ],
    ]);
    expect(JSON.parse(localStorage.getItem('civora.push')!)).toEqual({
      epinal: {
        subscribeUrl: SUBSCRIBE,
        unsubscribeUrl: 'https://epinal.example/push/unsubscribe',
        endpoint: ENDPOINT,
      },
    });
    expect(localStorage.getItem('civora.notifications.epinal')).toBe('subscribed');
  });

  it('offers no subscription to an authority without a push block', async () => {
    serve({ push: false });
    startAndroid(fakeUnifiedPush());
    await screen.findByRole('link', { name: /Le site/ });
    expect(screen.queryByRole('button', { name: /Recevoir les alertes/ })).toBeNull();
  });

  it('opens the page of the notification the application was launched from', async () => {
    serve();
    const device = fakeUnifiedPush();
    device.launch = { instance: 'epinal', url: 'https://epinal.example/travaux' };
    startAndroid(device);
    await waitFor(() =>
      expect(location.hash).toBe(
        '#/site?url=' + encodeURIComponent('https://epinal.example/travaux'),
      ),
    );
  });

  const HELP = {
    text: 'Choisir une application de distribution',
    url: 'https://unifiedpush.org/users/distributors/',
  };

  it.each<
    [
      string,
      (device: ReturnType<typeof fakeUnifiedPush>) => void,
      FetchAnswer,
      string,
      typeof HELP | null,
    ]
  >([
    [
      'the user does not allow notifications',
      (device) => (device.granted = false),
      201,
      "Les notifications de l'application sont refusées : autorisez-les dans les réglages du téléphone, puis réessayez.",
      null,
    ],
    [
      'no distributor application is installed',
      (device) => device.fail('register', 'NO_DISTRIBUTOR'),
      201,
      "Pour recevoir les alertes sans les services de Google, ce téléphone a besoin d'une application de distribution des notifications (UnifiedPush), comme ntfy. Installez-la, puis réessayez.",
      HELP,
    ],
    [
      'the distributor does not answer',
      (device) => device.fail('register', 'TIMEOUT'),
      201,
      "L'application de distribution des notifications n'a pas répondu. Réessayez.",
      null,
    ],
    [
      'the authority refuses the subscription',
      () => {},
      500,
      "Le site de la collectivité n'a pas pris l'abonnement. Réessayez plus tard.",
      null,
    ],
    [
      'the authority cannot be reached',
      () => {},
      'offline',
      "Le site de la collectivité n'a pas pris l'abonnement. Réessayez plus tard.",
      null,
    ],
    [
      'the plug-in itself fails',
      (device) => device.fail('permit', 'UNIMPLEMENTED'),
      201,
      "Les alertes n'ont pas pu être activées. Réessayez.",
      null,
    ],
  ])('when %s, the home screen says why', async (_, script, subscribe, message, help) => {
    const device = fakeUnifiedPush();
    script(device);
    serve({ subscribe });
    startAndroid(device);
    await userEvent.click(await offerButton());

    const notice = await screen.findByRole('alert');
    expect(notice.textContent).toBe(`${message} ${help?.text ?? ''}`);
    const link = notice.querySelector('a');
    expect(link && { text: link.textContent, url: link.getAttribute('href') }).toEqual(help);
    expect(device.instances).toEqual({});
    expect(localStorage.getItem('civora.push')).toBeNull();
    expect(localStorage.getItem('civora.notifications.epinal')).toBeNull();
    expect(await offerButton()).toBeEnabled();
  });
});
