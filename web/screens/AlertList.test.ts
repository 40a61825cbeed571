import { describe, expect, it, vi } from 'vitest';
import { render } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import AlertList from './AlertList.svelte';
import { ICON_PATHS } from './icons';
import { alert } from '../../testing/web/builders';
import type { Alert } from '@civora/documents';

function show(alerts: Alert[], compact?: boolean, ondismiss = vi.fn()) {
  return render(AlertList, { alerts, ondismiss, compact });
}

const water = alert({
  id: 7,
  title: "Coupure d'eau",
  text: 'Rue Thiers\nde 8 h à 12 h',
  level: 'urgent',
  end: '2024-05-03T18:00',
});

describe('AlertList', () => {
  it('shows each alert with its level, title, text, end and dismiss button', () => {
    const { container } = show([water]);
    const section = container.querySelector('section')!;
    expect(section).toHaveAttribute('class', 'alerts-section');
    const heading = section.querySelector('h2')!;
    expect(heading.textContent).toBe('Alertes en cours');
    expect(heading).not.toHaveAttribute('class');
    expect(section.getAttribute('aria-labelledby')).toBe(heading.id);

    const item = section.querySelector('ul.alerts > li')!;
    expect(item).toHaveAttribute('class', 'alert alert-urgent');
    const body = item.querySelector('.alert-body')!;
    expect(
      [...body.children].map((child) => [child.tagName, child.className, child.textContent]),
    ).toEqual([
      ['P', 'level', 'Urgent'],
      ['H3', '', "Coupure d'eau"],
      ['P', 'pre-line', 'Rue Thiers\nde 8 h à 12 h'],
      ['P', 'meta', "Jusqu'au 3 mai 2024 à 18:00"],
    ]);

    const button = item.querySelector('button')!;
    expect(button).toHaveAttribute('type', 'button');
    expect(button).toHaveClass('dismiss');
    expect(button.querySelector('svg path')).toHaveAttribute('d', ICON_PATHS.close);
    expect(button.querySelector('svg')).toHaveAttribute('width', '20');
    expect(button.querySelector('span.visually-hidden')!.textContent).toBe(
      "Masquer l'alerte « Coupure d'eau »",
    );
  });

  it.each([
    ['urgent', 'Urgent'],
    ['important', 'Important'],
    ['information', 'Information'],
  ] as const)('labels the level %s "%s"', (level, label) => {
    const { container } = show([alert({ level })]);
    expect(container.querySelector('li')).toHaveAttribute('class', `alert alert-${level}`);
    expect(container.querySelector('.level')!.textContent).toBe(label);
  });

  it('leaves out an empty text and a missing end, and keeps an alert whose end has passed', () => {
    const { container } = show([
      alert({ id: 1, title: 'Vide', text: '', end: null }),
      alert({ id: 2, title: 'Passée', end: '2001-01-01T00:00:00Z' }),
    ]);
    const [empty, past] = container.querySelectorAll('li');
    expect(empty!.querySelector('.pre-line')).toBeNull();
    expect(empty!.querySelector('.meta')).toBeNull();
    expect(past!.querySelector('.meta')).toHaveTextContent(/^Jusqu'au 1 janvier 2001 à/);
  });

  it('compact form counts the alerts in its heading and shows no end', () => {
    const { container } = show([water, alert({ id: 8, title: 'Tempête' })], true);
    const section = container.querySelector('section')!;
    expect(section).toHaveAttribute('class', 'alerts-section compact');
    const heading = section.querySelector('h2')!;
    expect(heading).not.toHaveAttribute('class');
    expect(heading.textContent).toBe('Alertes en cours (2)');
    expect(section.getAttribute('aria-labelledby')).toBe(heading.id);
    expect(section.querySelector('.meta')).toBeNull();
    expect(section.querySelector('.pre-line')).toHaveTextContent('Rue Thiers');
  });

  it('gives the full and compact forms distinct heading ids', () => {
    show([water]);
    show([water], true);
    expect(document.querySelectorAll('#alerts-title')).toHaveLength(1);
    for (const section of document.querySelectorAll('section')) {
      const label = document.getElementById(section.getAttribute('aria-labelledby')!);
      expect(section.contains(label)).toBe(true);
    }
  });

  it.each(['{Enter}', ' '])('reports the dismissed id on click and on %j', async (key) => {
    const ondismiss = vi.fn();
    const { getByRole } = show([alert({ id: 1, title: 'Un' }), water], false, ondismiss);
    const user = userEvent.setup();
    await user.click(getByRole('button', { name: "Masquer l'alerte « Coupure d'eau »" }));
    getByRole('button', { name: "Masquer l'alerte « Un »" }).focus();
    await user.keyboard(key);
    expect(ondismiss.mock.calls).toEqual([[7], [1]]);
  });

  it('removes nothing itself and keeps the element of an alert that stays', async () => {
    const first = alert({ id: 1, title: 'Un' });
    const { container, rerender } = show([first, water], false, vi.fn());
    const kept = container.querySelectorAll('li')[1];
    await userEvent.click(container.querySelector('button')!);
    expect(container.querySelectorAll('li')).toHaveLength(2);
    await rerender({ alerts: [water] });
    expect(container.querySelectorAll('li')).toHaveLength(1);
    expect(container.querySelector('li')).toBe(kept);
  });
});
