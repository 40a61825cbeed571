import { describe, expect, it, vi } from 'vitest';
import { render, screen } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import type { FollowingState } from '../lib/following';
import type { Collectivite } from '@civora/documents';
import { tenantEntry } from '../../testing/web/builders';
import Picker from './Picker.svelte';

function entry(
  slug: string,
  name: string,
  more: Partial<Pick<Collectivite, 'type' | 'epci' | 'logo'>> = {},
): Collectivite {
  return tenantEntry(slug, { name, ...more });
}

const registry: Collectivite[] = [
  entry('ermont', 'Ermont'),
  entry('epinal', 'Épinal', { epci: 'ca-epinal' }),
  entry('zillisheim', 'Zillisheim'),
  entry('golbey', 'Golbey', { epci: 'ca-epinal', logo: 'https://golbey.example/logo.png' }),
  entry('ecouen', 'Écouen'),
  entry('saint-etienne', 'Saint-Étienne'),
  entry('ca-epinal', "Communauté d'agglomération d'Épinal", { type: 'epci' }),
  entry('nancy', 'Nancy'),
  entry('eaubonne', 'Eaubonne'),
];

function following(
  followed: string[] = [],
  current: string | null = followed[0] ?? null,
  declined: string[] = [],
): FollowingState {
  return { followed, current, declined };
}

function show(
  props: {
    collectivites?: Collectivite[];
    following?: FollowingState;
    accessibility?: boolean;
  } = {},
) {
  const calls: unknown[][] = [];
  const callbacks = {
    onchoose: vi.fn((slug: string) => void calls.push(['onchoose', slug])),
    onepci: vi.fn((slug: string, accepted: boolean) => void calls.push(['onepci', slug, accepted])),
    onunfollow: vi.fn((slug: string) => void calls.push(['onunfollow', slug])),
  };
  const initial = { collectivites: registry, following: following(), ...props, ...callbacks };
  const result = render(Picker, initial);
  return {
    ...result,
    calls,
    user: userEvent.setup(),
    rerenderWith: (changes: Partial<typeof initial>) => result.rerender({ ...initial, ...changes }),
  };
}

function section(id: string): HTMLElement | null {
  return document.querySelector(`section[aria-labelledby="${id}"]`);
}

/** The names shown by a section's choice buttons, in order. */
function names(id: string): string[] {
  return [...(section(id)?.querySelectorAll('li .choice') ?? [])].map(
    (button) => button.querySelector('span')!.textContent,
  );
}

function otherButton(name: string): HTMLElement {
  const button = [...section('others-title')!.querySelectorAll<HTMLElement>('.choice')].find(
    (candidate) => candidate.querySelector('span')!.textContent === name,
  );
  if (!button) throw new Error(`no other entry named ${name}`);
  return button;
}

describe('Picker markup', () => {
  it('shows the brand, and every entry in French order when nothing is followed', () => {
    const { container } = show();
    const main = container.querySelector('main.picker')!;
    const heading = main.querySelector('header.brand > h1')!;
    expect(heading).toHaveAttribute('tabindex', '-1');
    expect(heading).toHaveTextContent('Civora');
    expect(main.querySelector('header.brand > p')).toHaveTextContent(
      'Les informations et démarches de votre commune et de votre intercommunalité.',
    );
    expect(section('followed-title')).toBeNull();
    expect(screen.getByRole('heading', { level: 2 })).toHaveTextContent(
      'Choisissez votre collectivité',
    );
    const search = screen.getByLabelText('Rechercher une commune ou une intercommunalité');
    expect(search).toHaveAttribute('id', 'search');
    expect(search).toHaveAttribute('type', 'search');
    expect(search).toHaveAttribute('autocomplete', 'off');
    expect(names('others-title')).toEqual([
      "Communauté d'agglomération d'Épinal",
      'Eaubonne',
      'Écouen',
      'Épinal',
      'Ermont',
      'Golbey',
      'Nancy',
      'Saint-Étienne',
      'Zillisheim',
    ]);
    expect(container.querySelector('.app-footer')).toBeNull();
  });

  it('draws an other entry with its logo and type', () => {
    show();
    const golbey = otherButton('Golbey');
    expect(golbey).toHaveAttribute('type', 'button');
    const logo = golbey.querySelector('img')!;
    expect(logo).toHaveAttribute('src', 'https://golbey.example/logo.png');
    expect(logo).toHaveAttribute('alt', '');
    expect(logo).toHaveAttribute('width', '40');
    expect(logo).toHaveAttribute('height', '40');
    expect(golbey.querySelector('span.type')).toHaveTextContent('Commune');
    const epci = otherButton("Communauté d'agglomération d'Épinal");
    expect(epci.querySelector('img')).toBeNull();
    expect(epci.querySelector('span.type')).toHaveTextContent('Intercommunalité');
  });

  it('lists followed entries in registry order, the current one marked, never among the others', async () => {
    const { user } = show({ following: following(['nancy', 'golbey', 'ermont'], 'golbey') });
    expect(names('followed-title')).toEqual(['Ermont', 'Golbey', 'Nancy']);
    expect(screen.getByText('Vos collectivités')).toHaveAttribute('id', 'followed-title');
    expect(document.getElementById('others-title')!.textContent).toBe(
      'Suivre une autre collectivité',
    );
    const rows = section('followed-title')!.querySelectorAll('ul.list > li.row');
    const marked = [...rows].map((row) => [
      row.querySelector('.choice')!.getAttribute('aria-current'),
      row.querySelector('.tag')?.textContent ?? null,
    ]);
    expect(marked).toEqual([
      [null, null],
      ['true', 'Affichée'],
      [null, null],
    ]);
    const golbey = rows[1]!;
    expect(golbey.querySelector('.choice img')).toHaveAttribute(
      'src',
      'https://golbey.example/logo.png',
    );
    const unfollow = golbey.querySelector('button.quiet')!;
    expect(unfollow).toHaveAttribute('type', 'button');
    expect(unfollow.textContent).toBe('Ne plus suivreGolbey');
    expect(unfollow.querySelector('span.visually-hidden')).toHaveTextContent('Golbey');

    for (const query of ['', 'n', 'nancy', 'golbey']) {
      await user.clear(screen.getByRole('searchbox'));
      if (query) await user.type(screen.getByRole('searchbox'), query);
      expect(names('others-title')).not.toContain('Nancy');
      expect(names('others-title')).not.toContain('Golbey');
      expect(names('others-title')).not.toContain('Ermont');
    }
  });

  it.each([true, false])('shows the footer link exactly when accessibility is %s', (shown) => {
    const { container } = show({ accessibility: shown });
    const link = container.querySelector('main.picker > p.app-footer > a');
    if (shown) {
      expect(link).toHaveAttribute('href', '#/accessibilite');
      expect(link).toHaveTextContent("Accessibilité de l'application");
    } else {
      expect(container.querySelector('.app-footer')).toBeNull();
    }
  });

  it('says so, without a search field, when the registry is empty', () => {
    show({ collectivites: [], following: following(['epinal'], 'epinal') });
    expect(document.getElementById('others-title')!.textContent).toBe(
      'Choisissez votre collectivité',
    );
    expect(section('others-title')!.querySelector('p')).toHaveTextContent(
      "Aucune collectivité n'est encore disponible dans l'application.",
    );
    expect(screen.queryByRole('searchbox')).toBeNull();
    expect(section('followed-title')).toBeNull();
  });
});

describe('Picker search', () => {
  it.each<[string, string[]]>([
    ['epinal', ["Communauté d'agglomération d'Épinal", 'Épinal']],
    ['EPINAL', ["Communauté d'agglomération d'Épinal", 'Épinal']],
    ['Épinal', ["Communauté d'agglomération d'Épinal", 'Épinal']],
    ['  épinal  ', ["Communauté d'agglomération d'Épinal", 'Épinal']],
    ['etienne', ['Saint-Étienne']],
    [
      'e',
      [
        "Communauté d'agglomération d'Épinal",
        'Eaubonne',
        'Écouen',
        'Épinal',
        'Ermont',
        'Golbey',
        'Saint-Étienne',
        'Zillisheim',
      ],
    ],
  ])('filters as the user types %j', async (query, expected) => {
    const { user } = show();
    await user.type(screen.getByRole('searchbox'), query);
    expect(names('others-title')).toEqual(expected);
    expect(screen.queryByRole('status')).toBeNull();
  });

  it.each([
    ['st etienne', 'Aucune collectivité ne correspond à « st etienne ».'],
    ['  zz ', 'Aucune collectivité ne correspond à «   zz  ».'],
  ])('reports that %j matches nothing, quoting it as typed', async (query, text) => {
    const { user } = show();
    await user.type(screen.getByRole('searchbox'), query);
    expect(screen.getByRole('status').textContent).toBe(text);
    expect(section('others-title')!.querySelector('ul')).toBeNull();
  });

  it('shows the status with empty guillemets when everything is followed', () => {
    show({ following: following(registry.map((e) => e.slug)) });
    expect(screen.getByRole('status').textContent).toBe(
      'Aucune collectivité ne correspond à «  ».',
    );
  });

  it('draws only the first rows of a long list, each telling its place, and a short one whole', async () => {
    const many = Array.from({ length: 450 }, (_, i) =>
      entry(`c${i}`, `Commune ${String(i).padStart(4, '0')}`),
    );
    const { user } = show({ collectivites: many });
    const list = section('others-title')!.querySelector('ul.list')!;
    const rows = [...list.querySelectorAll('li')];
    expect(rows.length).toBeGreaterThan(0);
    expect(rows.length).toBeLessThan(50);
    expect(names('others-title').slice(0, 2)).toEqual(['Commune 0000', 'Commune 0001']);
    expect(rows.map((row) => row.getAttribute('aria-posinset'))).toEqual(
      rows.map((_, k) => String(k + 1)),
    );
    expect(rows.every((row) => row.getAttribute('aria-setsize') === '450')).toBe(true);
    // The rows not drawn still take their room below.
    expect(list.getAttribute('style')).toMatch(/^padding-top: 0px; padding-bottom: [1-9]\d+px;$/);

    await user.type(screen.getByRole('searchbox'), '044');
    expect(names('others-title')).toEqual([
      'Commune 0044',
      ...Array.from({ length: 10 }, (_, k) => `Commune 044${k}`),
    ]);
    const fitting = section('others-title')!.querySelector('ul.list')!;
    expect(fitting.hasAttribute('style')).toBe(false);
    for (const row of fitting.querySelectorAll('li')) {
      expect(row.getAttributeNames()).toEqual([]);
    }
  });

  it('draws the next rows as Tab moves the focus past the last one drawn, and back', async () => {
    const many = Array.from({ length: 450 }, (_, i) =>
      entry(`c${i}`, `Commune ${String(i).padStart(4, '0')}`),
    );
    const { user } = show({ collectivites: many, accessibility: true });
    const drawn = names('others-title');
    const last = otherButton(drawn.at(-1)!);
    last.focus();
    for (let step = 1; step <= 3; step++) {
      await user.tab();
      const focused = document.activeElement as HTMLElement;
      expect(focused).toHaveClass('choice');
      expect(focused.querySelector('span')!.textContent).toBe(
        `Commune ${String(drawn.length - 1 + step).padStart(4, '0')}`,
      );
      expect(focused.closest('li')).toHaveAttribute('aria-posinset', String(drawn.length + step));
    }
    await user.tab({ shift: true });
    expect((document.activeElement as HTMLElement).querySelector('span')!.textContent).toBe(
      `Commune ${String(drawn.length + 1).padStart(4, '0')}`,
    );
  });

  it('shows the first rows again when the list comes back from behind the proposal', async () => {
    const many = [
      ...Array.from({ length: 450 }, (_, i) =>
        entry(`c${i}`, `Commune ${String(i).padStart(4, '0')}`),
      ),
      entry('member', 'Abbeville', { epci: 'group' }),
      entry('group', 'Groupement', { type: 'epci' }),
    ];
    const { user, rerenderWith } = show({ collectivites: many });
    await user.click(otherButton('Abbeville'));
    expect(section('proposal-title')).not.toBeNull();

    await rerenderWith({ following: following([], null, ['group']) });
    const shown = names('others-title');
    expect(shown.slice(0, 2)).toEqual(['Abbeville', 'Commune 0000']);
    expect(shown.length).toBeLessThan(50);
  });
});

describe('Picker choices', () => {
  it.each<[string, FollowingState, string]>([
    ['a commune without EPCI', following(), 'Nancy'],
    ['an EPCI', following(), "Communauté d'agglomération d'Épinal"],
    ['a commune whose EPCI is followed', following(['ca-epinal']), 'Épinal'],
    ['a commune whose EPCI was declined', following([], null, ['ca-epinal']), 'Épinal'],
  ])('chooses %s at once', async (_, state, name) => {
    const { user, calls } = show({ following: state });
    await user.click(otherButton(name));
    expect(calls).toEqual([['onchoose', registry.find((e) => e.name === name)!.slug]]);
  });

  it('chooses a followed entry at once, even when its EPCI is due a proposal', async () => {
    const { user, calls } = show({ following: following(['golbey', 'nancy'], 'nancy') });
    const golbey = section('followed-title')!.querySelectorAll('.choice')[0]!;
    await user.click(golbey);
    expect(calls).toEqual([['onchoose', 'golbey']]);
    expect(section('proposal-title')).toBeNull();
  });

  it('unfollows with the entry slug', async () => {
    const { user, calls } = show({ following: following(['golbey', 'nancy'], 'nancy') });
    await user.click(screen.getByRole('button', { name: /^Ne plus suivre\s*Nancy$/ }));
    expect(calls).toEqual([['onunfollow', 'nancy']]);
  });

  it.each([
    ['Suivre aussi', true],
    ['Non merci', false],
  ])(
    'proposes the EPCI first; %s answers it, then chooses the commune',
    async (label, accepted) => {
      const { user, calls, container } = show({ following: following(['nancy']) });
      await user.click(otherButton('Épinal'));
      expect(calls).toEqual([]);

      const card = container.querySelector('section.card.proposal')!;
      expect(card).toHaveAttribute('aria-labelledby', 'proposal-title');
      expect(card.querySelector('h2#proposal-title')!.textContent).toBe(
        "Suivre aussi Communauté d'agglomération d'Épinal ?",
      );
      expect(card.querySelector('p')!.textContent).toBe(
        'Épinal en fait partie : ses alertes et actualités concernent aussi votre commune.',
      );
      const buttons = [...card.querySelectorAll('.actions > button')];
      expect(
        buttons.map((b) => [b.textContent, b.getAttribute('class'), b.getAttribute('type')]),
      ).toEqual([
        ['Suivre aussi', 'primary', 'button'],
        ['Non merci', null, 'button'],
      ]);
      expect(section('followed-title')).toBeNull();
      expect(section('others-title')).toBeNull();

      await user.click(screen.getByRole('button', { name: label }));
      expect(calls).toEqual([
        ['onepci', 'ca-epinal', accepted],
        ['onchoose', 'epinal'],
      ]);
    },
  );

  it('puts the sections back, query kept, when the proposal no longer applies', async () => {
    const { user, rerenderWith } = show();
    await user.type(screen.getByRole('searchbox'), 'golb');
    await user.click(otherButton('Golbey'));
    expect(section('proposal-title')).not.toBeNull();

    await rerenderWith({ following: following(['ca-epinal']) });
    expect(section('proposal-title')).toBeNull();
    expect(screen.getByRole('searchbox')).toHaveValue('golb');
    expect(names('others-title')).toEqual(['Golbey']);
  });
});
