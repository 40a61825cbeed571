import { describe, expect, it } from 'vitest';
import { normaliseAlerts } from './alerts.ts';

const ALERT = {
  id: 7,
  title: 'Coupure d’eau',
  text: 'Rue des Lilas',
  level: 'urgent',
  start: '2024-05-01T08:00:00+02:00',
  end: null,
};

function withoutKey(value: Record<string, unknown>, key: string): Record<string, unknown> {
  return Object.fromEntries(Object.entries(value).filter(([name]) => name !== key));
}

describe('normaliseAlerts', () => {
  it('keeps valid items in document order and fills a missing text', () => {
    const later = { ...withoutKey(ALERT, 'text'), id: -3, level: 'information', end: '2024-05-02' };
    expect(normaliseAlerts({ items: [ALERT, later], other: true })).toEqual([
      ALERT,
      { ...later, text: '' },
    ]);
  });

  it.each([
    ['an id as text', { ...ALERT, id: '7' }],
    ['a fractional id', { ...ALERT, id: 7.5 }],
    ['an infinite id', { ...ALERT, id: Infinity }],
    ['an upper-case level', { ...ALERT, level: 'URGENT' }],
    ['an unknown level', { ...ALERT, level: 'info' }],
    ['no end field', withoutKey(ALERT, 'end')],
    ['an end that is no date', { ...ALERT, end: 'demain' }],
    ['a start that is no date', { ...ALERT, start: 'bientôt' }],
    ['a numeric start', { ...ALERT, start: 1714550400000 }],
    ['no title', withoutKey(ALERT, 'title')],
    ['a non-object', 'alerte'],
  ])('drops an item with %s and keeps its neighbour', (_, item) => {
    expect(normaliseAlerts({ items: [item, { ...ALERT, id: 8 }] })).toEqual([{ ...ALERT, id: 8 }]);
  });

  it('keeps the first valid alert of each id; an invalid item holds no id', () => {
    const first = { ...ALERT, title: 'Première' };
    const invalid = { ...ALERT, id: 8, level: 'URGENT' };
    const items = [first, invalid, { ...ALERT, title: 'Seconde' }, { ...ALERT, id: 8 }, first];
    expect(normaliseAlerts({ items })).toEqual([first, { ...ALERT, id: 8 }]);
  });

  it('keeps the first 100 alerts in document order, counting neither invalid items nor repeats', () => {
    const items: unknown[] = Array.from({ length: 30_000 }, (_, k) => ({ ...ALERT, id: k }));
    items.splice(50, 0, { ...ALERT, id: 3 }, { ...ALERT, id: 'x' });
    const alerts = normaliseAlerts({ items });
    expect(alerts.map((alert) => alert.id)).toEqual(Array.from({ length: 100 }, (_, k) => k));
  });

  it('keeps an alert whose end has passed', () => {
    const past = { ...ALERT, end: '2001-01-01T00:00:00Z' };
    expect(normaliseAlerts({ items: [past] })).toEqual([past]);
  });

  it.each([[null], [[ALERT]], [{ items: ALERT }], [{}], ['{"items":[]}']])(
    'finds no alerts in %j',
    (value) => {
      expect(normaliseAlerts(value)).toEqual([]);
    },
  );
});
