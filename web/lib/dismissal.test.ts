import { beforeEach, describe, expect, it } from 'vitest';
import {
  dismissAlert,
  readDismissed,
  readNotificationChoice,
  writeNotificationChoice,
  type NotificationChoice,
} from './dismissal';
import type { LocalStore } from './store';
import { brokenStore } from '../../testing/web/stores';

/** Reads succeed, writes fail: the quota-exceeded case. */
function fullStore(): LocalStore {
  return {
    getItem: (key: string) => localStorage.getItem(key),
    setItem() {
      throw new DOMException('full', 'QuotaExceededError');
    },
  } as unknown as LocalStore;
}

beforeEach(() => localStorage.clear());

describe('readDismissed', () => {
  it.each<[string, string | null, number[]]>([
    ['nothing stored', null, []],
    ['integers only', '[3,1,2]', [3, 1, 2]],
    ['mixed values', '[1,"2",2.5,null,3,true,-4,1e3,[5],{"id":6}]', [1, 3, -4, 1000]],
    ['an object', '{"0":1}', []],
    ['a number', '5', []],
    ['null', 'null', []],
    ['text that is not JSON', '[1,2', []],
  ])('keeps only the integers of %s', (_, stored, expected) => {
    if (stored !== null) localStorage.setItem('civora.dismissed.epinal', stored);
    expect(readDismissed(localStorage, 'epinal')).toEqual(expected);
  });

  it('reads nothing from a missing or failing store', () => {
    expect(readDismissed(null, 'epinal')).toEqual([]);
    expect(readDismissed(brokenStore, 'epinal')).toEqual([]);
  });
});

describe('dismissAlert', () => {
  it.each<[string, string | null, number, number[], number[]]>([
    ['a first dismissal', null, 7, [7, 8], [7]],
    ['an id already dismissed, moved last', '[3,7,8]', 3, [3, 7, 8], [7, 8, 3]],
    ['ids no longer published, pruned', '[1,7,2]', 8, [7, 8], [7, 8]],
    ['a stored list with junk and repeats', '[7,"8",7,8.5,null]', 9, [7, 8, 9], [7, 9]],
    ['a stored list that is not a list', '{"7":true}', 7, [7], [7]],
  ])('%s', (_, stored, id, loaded, expected) => {
    if (stored !== null) localStorage.setItem('civora.dismissed.epinal', stored);
    expect(dismissAlert(localStorage, 'epinal', id, loaded)).toEqual(expected);
    expect(JSON.parse(localStorage.getItem('civora.dismissed.epinal')!)).toEqual(expected);
  });

  it('keeps other authorities apart', () => {
    localStorage.setItem('civora.dismissed.nancy', '[1]');
    dismissAlert(localStorage, 'epinal', 2, [2]);
    expect(readDismissed(localStorage, 'nancy')).toEqual([1]);
    expect(readDismissed(localStorage, 'epinal')).toEqual([2]);
  });

  it('keeps a returning alert hidden until a dismissal prunes it', () => {
    dismissAlert(localStorage, 'epinal', 5, [5, 6]);
    // Alert 5 leaves the document and comes back: nothing was dismissed in between.
    expect(readDismissed(localStorage, 'epinal')).toEqual([5]);
    dismissAlert(localStorage, 'epinal', 6, [6]);
    expect(readDismissed(localStorage, 'epinal')).toEqual([6]);
  });

  it('returns the new list when the write fails', () => {
    localStorage.setItem('civora.dismissed.epinal', '[1,2]');
    expect(dismissAlert(fullStore(), 'epinal', 3, [1, 3])).toEqual([1, 3]);
    expect(localStorage.getItem('civora.dismissed.epinal')).toBe('[1,2]');
    expect(dismissAlert(brokenStore, 'epinal', 3, [3])).toEqual([3]);
    expect(dismissAlert(null, 'epinal', 3, [3])).toEqual([3]);
  });
});

describe('notification choice', () => {
  it.each<[string | null, NotificationChoice | null]>([
    [null, null],
    ['opened', 'opened'],
    ['declined', 'declined'],
    ['subscribed', 'subscribed'],
    ['SUBSCRIBED', null],
    ['Opened', null],
    [' declined', null],
    ['"opened"', null],
    ['yes', null],
    ['', null],
  ])('the stored text %j reads as %j', (stored, expected) => {
    if (stored !== null) localStorage.setItem('civora.notifications.epinal', stored);
    expect(readNotificationChoice(localStorage, 'epinal')).toBe(expected);
  });

  it('is written as plain text for one authority', () => {
    writeNotificationChoice(localStorage, 'epinal', 'subscribed');
    expect(localStorage.getItem('civora.notifications.epinal')).toBe('subscribed');
    expect(readNotificationChoice(localStorage, 'epinal')).toBe('subscribed');
    expect(readNotificationChoice(localStorage, 'nancy')).toBeNull();
  });

  it('reads as no choice and writes nothing when the store fails', () => {
    expect(() => writeNotificationChoice(brokenStore, 'epinal', 'opened')).not.toThrow();
    expect(readNotificationChoice(brokenStore, 'epinal')).toBeNull();
    expect(readNotificationChoice(null, 'epinal')).toBeNull();
  });
});
