import { describe, expect, it } from 'vitest';
import { render } from '@testing-library/svelte';
import { createRawSnippet } from 'svelte';
import Shell from './Shell.svelte';
import type { Route } from '../lib/routes';
import type { TenantManifest } from '@civora/documents';
import { ICON_PATHS } from './icons';
import { manifest } from '../../testing/web/builders';

const children = createRawSnippet(() => ({ render: () => '<h1 tabindex="-1">Écran</h1>' }));

const HOME: Route = { name: 'home' };
const SITE: Route = { name: 'site', url: null };

function show(
  props: {
    manifest?: TenantManifest | null;
    keptLogo?: string | null;
    staleSince?: number | null;
    route?: Route;
  } = {},
) {
  return render(Shell, {
    name: 'Saint-Dié-des-Vosges',
    manifest: null,
    staleSince: null,
    route: HOME,
    children,
    ...props,
  });
}

/** Each tab as "label href", with " (current)" when it carries aria-current="page". */
function tabs(container: HTMLElement): string[] {
  return [...container.querySelectorAll('nav.tabbar li > a')].map((link) => {
    const current = link.getAttribute('aria-current');
    expect(current === null || current === 'page').toBe(true);
    return `${link.textContent.trim()} ${link.getAttribute('href')}${current ? ' (current)' : ''}`;
  });
}

function iconPaths(element: Element): string[] {
  return [...element.querySelectorAll('svg.icon path')].map((path) => path.getAttribute('d')!);
}

describe('Shell', () => {
  describe('tab bar', () => {
    const PORTAL = 'https://demarches.example/';
    it.each<[string, TenantManifest | null, Route, string[]]>([
      ['no manifest', null, HOME, ['Accueil #/ (current)', 'Site #/site']],
      [
        'every section and a portal',
        manifest({ sections: ['alerts', 'demarches', 'practical_info'], portalUrl: PORTAL }),
        { name: 'demarches' },
        ['Accueil #/', 'Démarches #/demarches (current)', 'Infos #/infos-pratiques', 'Site #/site'],
      ],
      [
        'démarches without a portal',
        manifest({ sections: ['demarches', 'practical_info'] }),
        { name: 'infos' },
        ['Accueil #/', 'Infos #/infos-pratiques (current)', 'Site #/site'],
      ],
      [
        'a portal without the démarches section',
        manifest({ sections: ['alerts'], portalUrl: PORTAL }),
        { name: 'accessibilite' },
        ['Accueil #/', 'Site #/site'],
      ],
    ])('with %s', (_, shown, route, expected) => {
      expect(tabs(show({ manifest: shown, route }).container)).toEqual(expected);
    });

    it('draws each tab’s icon in a pill and names the bar after the title', () => {
      const { container } = show({
        manifest: manifest({
          shortName: 'St-Dié',
          sections: ['demarches', 'practical_info'],
          portalUrl: 'https://demarches.example/',
        }),
      });
      const nav = container.querySelector('nav.tabbar')!;
      expect(nav).toHaveAttribute('aria-label', 'Rubriques de St-Dié');
      const links = [...nav.querySelectorAll('li > a')];
      expect(links.map((link) => iconPaths(link.querySelector('span.pill')!))).toEqual([
        [ICON_PATHS.home],
        [ICON_PATHS.demarches],
        [ICON_PATHS.infos],
        [ICON_PATHS.site],
      ]);
      expect(links[0]!.textContent).toBe(' Accueil');
    });
  });

  describe('app bar', () => {
    const LOGO = 'https://www.saint-die.example/logo.png';
    it.each<[string, string, TenantManifest | null, Route]>([
      ['home with an icon', 'logo', manifest({ icon: LOGO }), HOME],
      ['home without an icon', 'title', manifest(), HOME],
      ['home without a manifest', 'title', null, HOME],
      ['another route with an icon', 'back', manifest({ icon: LOGO }), { name: 'infos' }],
      ['the site route', 'back', null, SITE],
    ])('on %s starts with the %s', (_, first, shown, route) => {
      const inner = show({ manifest: shown, route }).container.querySelector(
        'header.appbar > div.appbar-inner',
      )!;
      const [lead, ...rest] = [...inner.children];
      const switchLink = rest.at(-1)!;
      expect(switchLink).toHaveClass('icon-button');
      expect(switchLink).toHaveAttribute('href', '#/collectivites');
      expect(switchLink.querySelector('.visually-hidden')).toHaveTextContent(
        'Changer de collectivité',
      );
      expect(iconPaths(switchLink)).toEqual([ICON_PATHS.switch]);
      expect(inner.querySelectorAll('p.appbar-title')).toHaveLength(1);
      if (first === 'logo') {
        expect(lead!.tagName).toBe('IMG');
        expect(lead).toHaveClass('logo');
        expect(lead).toHaveAttribute('src', LOGO);
        expect(lead).toHaveAttribute('alt', '');
        expect(lead).toHaveAttribute('width', '36');
        expect(lead).toHaveAttribute('height', '36');
      } else if (first === 'title') {
        expect(lead).toHaveClass('appbar-title');
        expect(inner.querySelector('img')).toBeNull();
      } else {
        expect(lead!.tagName).toBe('A');
        expect(lead).toHaveClass('icon-button');
        expect(lead).toHaveAttribute('href', '#/');
        expect(lead!.querySelector('span.visually-hidden')).toHaveTextContent('Accueil');
        expect(iconPaths(lead!)).toEqual([ICON_PATHS.back]);
        expect(inner.querySelector('img')).toBeNull();
      }
    });

    it('draws the copy of the logo kept for offline use in place of its address', () => {
      const kept = 'data:image/svg+xml;base64,PHN2Zy8+';
      const { container } = show({ manifest: manifest({ icon: LOGO }), keptLogo: kept });
      expect(container.querySelector('img.logo')).toHaveAttribute('src', kept);
    });

    it.each<[string, string, TenantManifest | null]>([
      ['the registry name without a manifest', 'Saint-Dié-des-Vosges', null],
      ['the short name', 'St-Dié', manifest({ name: 'Saint-Dié-des-Vosges', shortName: 'St-Dié' })],
    ])('shows %s as title', (_, title, shown) => {
      const { container } = show({ manifest: shown });
      expect(container.querySelector('p.appbar-title')).toHaveTextContent(title);
      expect(container.querySelector('nav')).toHaveAttribute('aria-label', `Rubriques de ${title}`);
    });
  });

  describe('brand colours', () => {
    it.each<[string, string, string, TenantManifest | null]>([
      ['#1f3a5f', '#ffffff', '#1f3a5f', null],
      ['#FFD700', '#000000', '#a38a00', manifest({ themeColor: '#FFD700' })],
      ['#003366', '#ffffff', '#003366', manifest({ themeColor: '#003366' })],
      ['#ffffff', '#000000', '#8c8c8c', manifest({ themeColor: '#ffffff' })],
    ])('brand %s carries text in %s and is edged in %s', (brand, onBrand, edge, shown) => {
      const root = show({ manifest: shown }).container.firstElementChild as HTMLElement;
      expect(root.style.getPropertyValue('--brand')).toBe(brand);
      expect(root.style.getPropertyValue('--on-brand')).toBe(onBrand);
      expect(root.style.getPropertyValue('--brand-edge')).toBe(edge);
    });
  });

  describe('layout by route', () => {
    const STALE = new Date(2024, 4, 1, 8, 5).getTime();

    it('on the site route fills the window: no notice, no tab bar', () => {
      const { container } = show({ route: SITE, staleSince: STALE, manifest: manifest() });
      const root = container.firstElementChild!;
      expect(root.className).toBe('app full');
      expect(root.querySelector('main')!.className).toBe('full');
      expect(root.querySelector('main > h1')).toHaveTextContent('Écran');
      expect(root.querySelector('.notice')).toBeNull();
      expect(root.querySelector('nav')).toBeNull();
    });

    it.each<Route>([HOME, { name: 'demarches' }, { name: 'accessibilite' }])(
      'on $name shows the notice while the content is stale, in document order',
      async (route) => {
        const { container, rerender } = show({ route, staleSince: STALE, manifest: manifest() });
        const root = container.firstElementChild!;
        expect(root.className).toBe('app');
        expect([...root.children].map((child) => child.tagName)).toEqual([
          'HEADER',
          'P',
          'MAIN',
          'NAV',
        ]);
        const notice = root.querySelector('p.notice')!;
        expect(notice).toHaveAttribute('role', 'status');
        expect(notice.textContent).toBe('Hors connexion : contenu du 1 mai 2024 à 08:05.');
        expect(root.querySelector('main')).not.toHaveAttribute('class');
        expect(root.querySelector('main > h1')).toHaveTextContent('Écran');

        await rerender({ staleSince: null });
        expect(root.querySelector('.notice')).toBeNull();
        expect([...root.children].map((child) => child.tagName)).toEqual(['HEADER', 'MAIN', 'NAV']);
      },
    );
  });
});
