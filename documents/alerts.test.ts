import { describe, expect, it } from 'vitest';
import { normaliseAlerts, readAlerts } from './alerts.ts';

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

  describe('past 100 alerts', () => {
    const at = (day: number) => new Date(Date.UTC(2026, 0, 1 + day)).toISOString();
    const ids = (alerts: { id: number }[]) => alerts.map((alert) => alert.id);

    it('keeps the 100 that start last, in document order, whatever their place', () => {
      const dated = Array.from({ length: 30_000 }, (_, k) => ({ ...ALERT, id: k, start: at(k) }));
      const newest = Array.from({ length: 100 }, (_, k) => 29_900 + k);
      // A tool that prepends each new alert, and one that appends it.
      expect(ids(normaliseAlerts({ items: [...dated].reverse() }))).toEqual([...newest].reverse());
      expect(ids(normaliseAlerts({ items: dated }))).toEqual(newest);
      // The first valid alert of an id is the one kept or left; an invalid item counts for none.
      const edited: unknown[] = [...dated];
      edited.splice(50, 0, { ...ALERT, id: 29_999, start: at(40_000) }, { ...ALERT, id: 'x' });
      expect(ids(normaliseAlerts({ items: edited }))).toEqual([29_999, ...newest.slice(0, 99)]);
    });

    it('keeps the earlier in the document of alerts that start together', () => {
      const items = Array.from({ length: 150 }, (_, k) => ({ ...ALERT, id: k }));
      items.push({ ...ALERT, id: 150, start: '2024-05-01T08:00:01+02:00' });
      expect(ids(normaliseAlerts({ items }))).toEqual([
        ...Array.from({ length: 99 }, (_, k) => k),
        150,
      ]);
    });

    it('gives the items that hold every alert kept, so that they alone read the same', () => {
      // The last ten start with the first ten, the oldest: neither is kept.
      const items = Array.from({ length: 120 }, (_, k) => ({
        ...ALERT,
        id: k,
        start: at(k % 110),
      }));
      const read = readAlerts(items);
      expect(ids(read.alerts)).toEqual(Array.from({ length: 100 }, (_, k) => k + 10));
      expect(read.items).toEqual(items.slice(10, 110));
      expect(readAlerts(read.items).alerts).toEqual(read.alerts);
    });

    it('gives every item back while no alert is left out', () => {
      const items = [{ id: 'x' }, ALERT];
      expect(readAlerts(items).items).toBe(items);
    });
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
