import { describe, expect, it, vi } from 'vitest';
import { render, screen, within } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import Home from './Home.svelte';
import { AlertingError, type AlertingStrategy } from '../lib/alerting/contract';
import type { NotificationChoice } from '../lib/dismissal';
import type { Alert, TenantManifest } from '@civora/documents';
import { ICON_PATHS } from './icons';
import { alert, tenant } from '../../testing/web/builders';

const HINT = 'Les alertes arrivent même quand la fenêtre est réduite.';
const NOTIFICATIONS_URL = 'https://www.saint-die.example/alertes-sms';
const OFFER_TEXT =
  'Une notification sur cet appareil à chaque alerte de Saint-Dié : coupure, intempérie, travaux.';

/** A strategy that records what the screen asks of it. */
function fakeStrategy({
  offers = true,
  hint = HINT,
}: { offers?: boolean; hint?: string | null } = {}) {
  return {
    hint,
    offers: vi.fn((_manifest: TenantManifest) => offers),
    start: vi.fn(async () => {}),
    stop: vi.fn(async () => {}),
    resume: vi.fn(),
  } satisfies AlertingStrategy;
}

/** A subscription whose outcome the test decides. */
function pendingSubscription() {
  let settle!: (result: AlertingError | null) => void;
  const onsubscribe = vi.fn(
    () =>
      new Promise<AlertingError | null>((resolve) => {
        settle = resolve;
      }),
  );
  return { onsubscribe, settle: (result: AlertingError | null) => settle(result) };
}

interface Options {
  manifest?: Partial<TenantManifest>;
  alerts?: Alert[];
  notifications?: NotificationChoice | null;
  alerting?: AlertingStrategy | null;
  onsubscribe?: () => Promise<AlertingError | null>;
}

/**
 * Renders the screen the way the root drives it: a recorded choice comes back as the new
 * `notifications`, a successful subscription stores "subscribed" and unsubscribing "declined".
 */
function show({
  manifest = { sections: ['alerts'] },
  alerts = [],
  notifications = null,
  alerting = null,
  onsubscribe,
}: Options = {}) {
  const ondismiss = vi.fn();
  const onnotifications = vi.fn();
  const onunsubscribe = vi.fn();
  const subscribe = vi.fn(async () => {
    const result = await (onsubscribe ?? (async () => null))();
    if (result === null) await view.rerender({ notifications: 'subscribed' });
    return result;
  });
  const view = render(Home, {
    tenant: tenant(manifest),
    alerts,
    ondismiss,
    notifications,
    onnotifications,
    alerting,
    onsubscribe: subscribe,
    onunsubscribe,
  });
  onnotifications.mockImplementation((choice: NotificationChoice) =>
    view.rerender({ notifications: choice }),
  );
  onunsubscribe.mockImplementation(() => view.rerender({ notifications: 'declined' }));
  return { ...view, ondismiss, onnotifications, onunsubscribe, subscribe };
}

const offerCard = () => document.querySelector<HTMLElement>('section.offer');
const tiles = () => document.querySelector('nav.tiles') as HTMLElement;
const tileTexts = () => [...tiles().querySelectorAll('li')].map((li) => li.textContent);
const failures = () => [...document.querySelectorAll('p.failure')];

describe('Home', () => {
  it('names the collectivité in a hidden heading that takes the focus', () => {
    show();
    const heading = screen.getByRole('heading', { level: 1 });
    expect(heading).toHaveTextContent('Saint-Dié');
    expect(heading).toHaveAttribute('class', 'visually-hidden');
    expect(heading).toHaveAttribute('tabindex', '-1');
  });

  it('lists the alerts in full form and passes dismissals on', async () => {
    const { ondismiss } = show({ alerts: [alert({ id: 4, end: '2024-05-03T18:00' })] });
    const section = document.querySelector('section.alerts-section')!;
    expect(section).not.toHaveClass('compact');
    expect(section.querySelector('.meta')).toHaveTextContent("Jusqu'au 3 mai 2024 à 18:00");
    await userEvent.click(
      screen.getByRole('button', { name: "Masquer l'alerte « Coupure d'eau »" }),
    );
    expect(ondismiss).toHaveBeenCalledWith(4);
  });

  it('shows no alerts section without alerts', () => {
    show({ alerting: fakeStrategy() });
    expect(document.querySelector('.alerts-section')).toBeNull();
  });

  describe('offer card', () => {
    it('offers the strategy with its hint', () => {
      const alerting = fakeStrategy();
      show({ alerting, manifest: { sections: ['alerts'], notificationsUrl: NOTIFICATIONS_URL } });
      const card = offerCard()!;
      expect(card).toHaveAttribute('class', 'card offer');
      const title = within(card).getByRole('heading', { level: 2 });
      expect(card).toHaveAttribute('aria-labelledby', 'offer-title');
      expect(title).toHaveAttribute('id', 'offer-title');
      expect(title.textContent).toBe('Recevoir les alertes ?');
      expect(title.querySelector('path')).toHaveAttribute('d', ICON_PATHS.bell);
      expect([...card.querySelectorAll('p')].map((p) => p.textContent)).toEqual([OFFER_TEXT, HINT]);
      const buttons = [...card.querySelectorAll('.actions > *')];
      expect(buttons.map((b) => [b.tagName, b.getAttribute('class'), b.textContent])).toEqual([
        ['BUTTON', 'primary', 'Recevoir les alertes'],
        ['BUTTON', null, 'Non merci'],
      ]);
      expect(buttons.every((b) => b.getAttribute('type') === 'button')).toBe(true);
      expect(alerting.offers).toHaveBeenCalledWith(
        expect.objectContaining({ name: 'Saint-Dié', sections: ['alerts'] }),
      );
    });

    it.each([null, ''])('shows no hint paragraph for the hint %j', (hint) => {
      show({ alerting: fakeStrategy({ hint }) });
      expect([...offerCard()!.querySelectorAll('p')].map((p) => p.textContent)).toEqual([
        OFFER_TEXT,
      ]);
    });

    it.each([
      ['no strategy', null],
      ['a strategy that does not offer', fakeStrategy({ offers: false })],
    ])('links to the notifications page with %s, without a hint', (_, alerting) => {
      show({ alerting, manifest: { sections: ['alerts'], notificationsUrl: NOTIFICATIONS_URL } });
      const card = offerCard()!;
      expect([...card.querySelectorAll('p')].map((p) => p.textContent)).toEqual([OFFER_TEXT]);
      const [link, decline] = card.querySelectorAll('.actions > *');
      expect(link!.tagName).toBe('A');
      expect(link).toHaveAttribute('class', 'button');
      expect(link).toHaveAttribute('href', NOTIFICATIONS_URL);
      expect(link).toHaveAttribute('target', '_blank');
      expect(link).toHaveAttribute('rel', 'noopener');
      expect(link!.textContent).toBe('Recevoir les alertes(nouvelle fenêtre)');
      expect(link!.querySelector('span.visually-hidden')).toHaveTextContent('(nouvelle fenêtre)');
      expect(decline).toHaveTextContent('Non merci');
      expect(card.querySelector('button.primary')).toBeNull();
    });

    it.each<[string, Partial<TenantManifest>, AlertingStrategy | null, NotificationChoice | null]>([
      ['neither strategy nor link', { sections: ['alerts'] }, null, null],
      [
        'no alerts section',
        { sections: [], notificationsUrl: NOTIFICATIONS_URL },
        fakeStrategy(),
        null,
      ],
      ['a stored choice', { sections: ['alerts'] }, fakeStrategy(), 'opened'],
    ])('is absent with %s', (_, manifest, alerting, notifications) => {
      show({ manifest, alerting, notifications });
      expect(offerCard()).toBeNull();
    });

    it('"Non merci" records the refusal and the toggle tile takes the card\'s place', async () => {
      const { onnotifications } = show({ alerting: fakeStrategy() });
      await userEvent.click(screen.getByRole('button', { name: 'Non merci' }));
      expect(onnotifications.mock.calls).toEqual([['declined']]);
      expect(offerCard()).toBeNull();
      expect(tileTexts()).toEqual(['Le site', 'Recevoir les alertes en notification']);
    });

    it('following the notifications link records "opened" and leaves a link tile', async () => {
      const { onnotifications } = show({
        manifest: { sections: ['alerts'], notificationsUrl: NOTIFICATIONS_URL },
      });
      const link = offerCard()!.querySelector('a')!;
      // jsdom cannot open the new window; the screen only has to record the choice.
      link.addEventListener('click', (event) => event.preventDefault());
      await userEvent.click(link);
      expect(onnotifications.mock.calls).toEqual([['opened']]);
      expect(offerCard()).toBeNull();
      expect(tileTexts()).toEqual(['Le site', 'Alertes en notification(nouvelle fenêtre)']);
    });
  });

  describe('subscribing', () => {
    it('disables both subscribe controls while it runs, never "Non merci"', async () => {
      const { onsubscribe, settle } = pendingSubscription();
      show({ alerting: fakeStrategy(), onsubscribe });
      const user = userEvent.setup();
      await user.click(screen.getByRole('button', { name: 'Recevoir les alertes' }));
      expect(onsubscribe).toHaveBeenCalledTimes(1);
      expect(screen.getByRole('button', { name: 'Recevoir les alertes' })).toBeDisabled();
      expect(screen.getByRole('button', { name: 'Non merci' })).toBeEnabled();

      // Refusing while it runs brings the toggle tile, which must wait for the attempt too.
      await user.click(screen.getByRole('button', { name: 'Non merci' }));
      const toggle = screen.getByRole('button', { name: 'Recevoir les alertes en notification' });
      expect(toggle).toBeDisabled();
      settle(new AlertingError('Échec.'));
      await vi.waitFor(() => expect(toggle).toBeEnabled());
    });

    it('shows a failure with its help link in the card, then clears it on success', async () => {
      const help = {
        text: 'Installer une application',
        url: 'https://unifiedpush.org/users/distributors/',
      };
      const results = [new AlertingError('Aucune application de distribution.', help), null];
      const alerting = fakeStrategy();
      const { subscribe } = show({ alerting, onsubscribe: async () => results.shift()! });
      await userEvent.click(screen.getByRole('button', { name: 'Recevoir les alertes' }));

      const [notice] = failures();
      expect(failures()).toHaveLength(1);
      expect(offerCard()!.contains(notice!)).toBe(true);
      expect(notice).toHaveAttribute('role', 'alert');
      expect(notice!.textContent).toBe(
        'Aucune application de distribution. Installer une application',
      );
      const link = notice!.querySelector('a')!;
      expect(link).toHaveAttribute('href', help.url);
      expect(link).not.toHaveAttribute('target');
      expect(screen.getByRole('button', { name: 'Recevoir les alertes' })).toBeEnabled();

      await userEvent.click(screen.getByRole('button', { name: 'Recevoir les alertes' }));
      expect(subscribe).toHaveBeenCalledTimes(2);
      expect(failures()).toEqual([]);
      expect(offerCard()).toBeNull();
      expect(tileTexts()).toEqual(['Le site', 'Ne plus recevoir les alertes']);
      expect(alerting.start).not.toHaveBeenCalled();
    });

    it('shows a failure without help under the tiles once a choice is stored', async () => {
      const results = [
        new AlertingError("Les alertes n'ont pas pu être activées. Réessayez."),
        new AlertingError('Deuxième échec.'),
      ];
      show({
        alerting: fakeStrategy(),
        notifications: 'declined',
        onsubscribe: async () => results.shift()!,
      });
      const toggle = screen.getByRole('button', { name: 'Recevoir les alertes en notification' });
      await userEvent.click(toggle);
      expect(failures().map((p) => p.textContent)).toEqual([
        "Les alertes n'ont pas pu être activées. Réessayez. ",
      ]);
      expect(failures()[0]!.querySelector('a')).toBeNull();
      expect(tiles().compareDocumentPosition(failures()[0]!)).toBe(
        Node.DOCUMENT_POSITION_FOLLOWING,
      );
      expect(tiles().contains(failures()[0]!)).toBe(false);

      await userEvent.click(toggle);
      expect(failures().map((p) => p.textContent)).toEqual(['Deuxième échec. ']);
    });

    it('moves a failure from the card to under the tiles when the user then refuses', async () => {
      show({ alerting: fakeStrategy(), onsubscribe: async () => new AlertingError('Échec.') });
      await userEvent.click(screen.getByRole('button', { name: 'Recevoir les alertes' }));
      await userEvent.click(screen.getByRole('button', { name: 'Non merci' }));
      expect(failures()).toHaveLength(1);
      expect(tiles().compareDocumentPosition(failures()[0]!)).toBe(
        Node.DOCUMENT_POSITION_FOLLOWING,
      );
    });
  });

  describe('alert tile', () => {
    it.each([
      ['subscribed', 'Ne plus recevoir les alertes'],
      ['declined', 'Recevoir les alertes en notification'],
      ['opened', 'Recevoir les alertes en notification'],
    ] as const)('with the choice %s and a strategy reads "%s"', (notifications, text) => {
      show({ alerting: fakeStrategy(), notifications });
      const tile = tiles().querySelectorAll('li')[1]!;
      const button = tile.querySelector('button')!;
      expect(button).toHaveAttribute('type', 'button');
      expect(button).toHaveAttribute('class', 'tile');
      expect(button.querySelector('span.tile-icon path')).toHaveAttribute('d', ICON_PATHS.bell);
      expect(button.textContent).toBe(text);
    });

    it('unsubscribes, after which it offers to subscribe again', async () => {
      const { onunsubscribe, subscribe } = show({
        alerting: fakeStrategy(),
        notifications: 'subscribed',
      });
      await userEvent.click(screen.getByRole('button', { name: 'Ne plus recevoir les alertes' }));
      expect(onunsubscribe).toHaveBeenCalledTimes(1);
      expect(subscribe).not.toHaveBeenCalled();
      expect(tileTexts()).toEqual(['Le site', 'Recevoir les alertes en notification']);
    });

    it('links to the notifications page without recording anything', async () => {
      const { onnotifications } = show({
        manifest: { sections: ['alerts'], notificationsUrl: NOTIFICATIONS_URL },
        notifications: 'declined',
      });
      const link = tiles().querySelectorAll('li')[1]!.querySelector('a')!;
      expect(link).toHaveAttribute('href', NOTIFICATIONS_URL);
      expect(link).toHaveAttribute('target', '_blank');
      expect(link).toHaveAttribute('rel', 'noopener');
      expect(link.querySelector('span.tile-icon path')).toHaveAttribute('d', ICON_PATHS.bell);
      expect(link.lastElementChild).toHaveAttribute('class', 'visually-hidden');
      link.addEventListener('click', (event) => event.preventDefault());
      await userEvent.click(link);
      expect(onnotifications).not.toHaveBeenCalled();
    });

    it.each<[string, Partial<TenantManifest>, AlertingStrategy | null]>([
      ['no alerts section', { sections: [], notificationsUrl: NOTIFICATIONS_URL }, fakeStrategy()],
      ['neither strategy nor link', { sections: ['alerts'] }, null],
    ])('is absent with %s', (_, manifest, alerting) => {
      show({ manifest, alerting, notifications: 'declined' });
      expect(tileTexts()).toEqual(['Le site']);
    });
  });

  it('offers no subscribe control without a strategy', () => {
    for (const notifications of [null, 'declined', 'subscribed'] as const) {
      const { subscribe, unmount } = show({
        manifest: { sections: ['alerts', 'demarches'] },
        notifications,
      });
      expect(
        screen.queryByRole('button', { name: /Recevoir les alertes|Ne plus recevoir/ }),
      ).toBeNull();
      expect(subscribe).not.toHaveBeenCalled();
      unmount();
    }
  });

  describe('tiles', () => {
    it.each([
      [['demarches'], 'https://demarches.example/', true],
      [['demarches'], null, false],
      [[], 'https://demarches.example/', false],
    ] as const)(
      'with sections %j and portal %s shows the démarches tile: %s',
      (sections, portalUrl, shown) => {
        show({ manifest: { sections: [...sections], portalUrl } });
        const nav = screen.getByRole('navigation', { name: 'Accès rapides' });
        expect(nav).toHaveClass('tiles');
        const links = [...nav.querySelectorAll('ul > li > a')].map((a) => [
          a.getAttribute('href'),
          a.textContent,
          a.querySelector('span.tile-icon path')?.getAttribute('d'),
        ]);
        const site = ['#/site', 'Le site', ICON_PATHS.site];
        expect(links).toEqual(
          shown ? [['#/demarches', 'Démarches en ligne', ICON_PATHS.demarches], site] : [site],
        );
      },
    );
  });
});
