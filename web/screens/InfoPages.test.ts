import { describe, expect, it } from 'vitest';
import { render } from '@testing-library/svelte';
import InfoPages from './InfoPages.svelte';
import type { Route } from '../lib/routes';
import type { TenantManifest } from '@civora/documents';
import { ICON_PATHS } from './icons';
import { tenant } from '../../testing/web/builders';

function show(name: Route['name'], overrides: Partial<TenantManifest> = {}) {
  const route = (name === 'site' ? { name, url: null } : { name }) as Route;
  return render(InfoPages, { tenant: tenant(overrides), route }).container;
}

/** Text of each paragraph and heading, in document order, as the user reads it. */
function texts(container: HTMLElement): string[] {
  return [...container.querySelectorAll('h1, h2, p, li')].map((element) => element.textContent);
}

function icons(element: Element): string[] {
  return [...element.querySelectorAll('svg path')].map((path) => path.getAttribute('d')!);
}

describe('InfoPages', () => {
  it.each(['home', 'picker', 'site'] as const)('renders nothing on the route %s', (name) => {
    expect(show(name, { portalUrl: 'https://demarches.example/' }).innerHTML).not.toMatch(/<\w/);
  });

  describe('démarches', () => {
    it('sends the user to the portal in a new window', () => {
      const container = show('demarches', { portalUrl: 'https://demarches.example/portail' });
      expect(container.querySelector('h1')).toHaveAttribute('tabindex', '-1');
      expect(texts(container)).toEqual([
        'Démarches en ligne',
        'Les démarches de Saint-Dié se font sur son portail, dans le navigateur.',
        'Ouvrir le portail des démarches(nouvelle fenêtre)',
      ]);
      const link = container.querySelector('a')!;
      expect(link).toHaveClass('button');
      expect(link).toHaveAttribute('href', 'https://demarches.example/portail');
      expect(link).toHaveAttribute('target', '_blank');
      expect(link).toHaveAttribute('rel', 'noopener');
      expect(link.querySelector('span.visually-hidden')).toHaveTextContent('(nouvelle fenêtre)');
      expect(icons(link)).toEqual([ICON_PATHS.external]);
    });

    it('says there are none without a portal, whatever the sections', () => {
      const container = show('demarches', { sections: ['demarches'] });
      expect(texts(container)).toEqual([
        'Démarches en ligne',
        'Saint-Dié ne propose pas encore de démarches en ligne.',
      ]);
      expect(container.querySelector('a')).toBeNull();
    });
  });

  describe('infos pratiques', () => {
    it('lists address, telephone, e-mail and hours in order', () => {
      const container = show('infos', {
        contact: {
          address: 'Place Jules Ferry\n88100 Saint-Dié',
          phone: '+33 (0)3 29 68 50 00',
          email: 'mairie@saint-die.example',
        },
        openingHours: ['Lundi : 9 h – 12 h', 'Lundi : 9 h – 12 h'],
      });
      expect(container.querySelector('h1')).toHaveAttribute('tabindex', '-1');
      expect(texts(container)).toEqual([
        'Infos pratiques',
        'Coordonnées',
        'Place Jules Ferry\n88100 Saint-Dié',
        // The number never breaks across lines: its spaces are no-break spaces.
        'Téléphone : +33\u00a0(0)3\u00a029\u00a068\u00a050\u00a000',
        'Courriel : mairie@saint-die.example',
        "Horaires d'ouverture",
        'Lundi : 9 h – 12 h',
        'Lundi : 9 h – 12 h',
      ]);
      const [contactRows, hourRows] = container.querySelectorAll('ul.rows');
      const [address, phone, email] = contactRows!.querySelectorAll('li');
      expect(address!.querySelector('span')).toHaveClass('pre-line');
      expect(phone!.querySelector('a')).toHaveAttribute('href', 'tel:+330329685000');
      expect(email!.querySelector('a')).toHaveAttribute('href', 'mailto:mairie@saint-die.example');
      expect([address, phone, email].map((row) => icons(row!))).toEqual([
        [ICON_PATHS.place],
        [ICON_PATHS.phone],
        [ICON_PATHS.mail],
      ]);
      expect([...hourRows!.querySelectorAll('li')].map(icons)).toEqual([
        [ICON_PATHS.clock],
        [ICON_PATHS.clock],
      ]);
      expect(container.querySelector('a[target]')).toBeNull();
    });

    it.each([
      ['03.29.68-50 00', 'tel:0329685000', 'Téléphone : 03.29.68-50\u00a000'],
      ['mairie', 'tel:', 'Téléphone : mairie'],
    ])('dials %s as %s', (phone, href, shown) => {
      const link = show('infos', { contact: { address: '', phone, email: '' } }).querySelector('a');
      expect(link).toHaveAttribute('href', href);
      expect(link!.textContent).toBe(shown);
    });

    it('shows only the contact rows it has', () => {
      const container = show('infos', { contact: { address: '', phone: '', email: 'a@b.fr' } });
      expect(texts(container)).toEqual(['Infos pratiques', 'Coordonnées', 'Courriel : a@b.fr']);
    });

    it('shows opening hours alone without the contact heading', () => {
      const container = show('infos', { openingHours: ['Samedi : fermé'] });
      expect(texts(container)).toEqual([
        'Infos pratiques',
        "Horaires d'ouverture",
        'Samedi : fermé',
      ]);
    });

    it('says when nothing is filled in', () => {
      expect(texts(show('infos'))).toEqual([
        'Infos pratiques',
        "Saint-Dié n'a pas encore renseigné ses infos pratiques.",
      ]);
    });
  });

  describe('accessibilité', () => {
    const first =
      "L'application vise la conformité au RGAA, référentiel général d'amélioration de l'accessibilité.";
    const last =
      "Le site de Saint-Dié reste disponible pour toutes ses informations : tuile « Le site » de l'accueil.";

    it('links the statement in a new window when it is published', () => {
      const container = show('accessibilite', { accessibilityUrl: 'https://a11y.example/' });
      expect(container.querySelector('h1')).toHaveAttribute('tabindex', '-1');
      expect(texts(container)).toEqual([
        'Accessibilité',
        first,
        "Déclaration d'accessibilité de l'application(nouvelle fenêtre)",
        last,
      ]);
      const link = container.querySelector('a')!;
      expect(link).not.toHaveAttribute('class');
      expect(link).toHaveAttribute('href', 'https://a11y.example/');
      expect(link).toHaveAttribute('target', '_blank');
      expect(link).toHaveAttribute('rel', 'noopener');
      expect(link.querySelector('span.visually-hidden')).toHaveTextContent('(nouvelle fenêtre)');
    });

    it('says the audit is to come otherwise', () => {
      expect(texts(show('accessibilite'))).toEqual([
        'Accessibilité',
        first,
        "Sa déclaration d'accessibilité n'est pas encore publiée : son audit est à venir.",
        last,
      ]);
    });
  });
});
