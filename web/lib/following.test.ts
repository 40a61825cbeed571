import { beforeEach, describe, expect, it } from 'vitest';
import {
  decline,
  epciProposal,
  followAndChoose,
  followOnly,
  loadFollowing,
  saveFollowing,
  unfollow,
  type FollowingState,
} from './following';
import { validateRegistry, type TenantType } from '@civora/documents';
import { tenantEntry } from '../../testing/web/builders';
import { brokenStore } from '../../testing/web/stores';

function entry(slug: string, type: TenantType = 'commune', epci: string | null = null) {
  return tenantEntry(slug, { name: slug.toUpperCase(), type, epci });
}

const registry = [entry('a', 'commune', 'e'), entry('b'), entry('c'), entry('e', 'epci')];

function state(
  followed: string[] = [],
  current: string | null = null,
  declined: string[] = [],
): FollowingState {
  return { followed, current, declined };
}

/** Frozen all the way down, so that a transition that mutates its input throws. */
function frozen(value: FollowingState): FollowingState {
  Object.freeze(value.followed);
  Object.freeze(value.declined);
  return Object.freeze(value);
}

beforeEach(() => localStorage.clear());

describe('loadFollowing', () => {
  it.each<[string, string | null, FollowingState]>([
    ['nothing stored', null, state()],
    ['text that is not JSON', '{followed:', state()],
    ['null', 'null', state()],
    ['a list', '["a"]', state()],
    ['a number', '42', state()],
    ['fields of the wrong type', '{"followed":"a","current":1,"declined":{"0":"e"}}', state()],
    [
      'repeats, non-strings and unknown slugs',
      '{"followed":["b","a",3,"zz","b",null,"a"],"current":"a","declined":["e",{},"e","gone"]}',
      state(['b', 'a'], 'a', ['e']),
    ],
    [
      'a current outside followed',
      '{"followed":["c","b"],"current":"a","declined":[]}',
      state(['c', 'b'], 'c'),
    ],
    [
      'a current the registry lost',
      '{"followed":["zz","b"],"current":"zz","declined":[]}',
      state(['b'], 'b'),
    ],
    ['a current that is not a string', '{"followed":["b"],"current":["b"]}', state(['b'], 'b')],
    ['a null current with followed slugs', '{"followed":["c"],"current":null}', state(['c'], 'c')],
    ['a current with nothing followed', '{"followed":[],"current":"a"}', state()],
    ['missing declined', '{"followed":["a"],"current":"a"}', state(['a'], 'a')],
  ])('sanitises %s', (_, stored, expected) => {
    if (stored !== null) localStorage.setItem('civora.following', stored);
    expect(loadFollowing(localStorage, registry)).toEqual(expected);
  });

  it('gives the default state when the store is missing or fails', () => {
    expect(loadFollowing(null, registry)).toEqual(state());
    expect(loadFollowing(brokenStore, registry)).toEqual(state());
  });

  it('drops every slug against an empty registry', () => {
    localStorage.setItem('civora.following', '{"followed":["a"],"current":"a","declined":["e"]}');
    expect(loadFollowing(localStorage, [])).toEqual(state());
  });

  it.each<[string, string, FollowingState]>([
    [
      'every stored slug, each once',
      '{"followed":["zz","a",3,"zz","b"],"current":"b","declined":["gone",{},"gone"]}',
      state(['zz', 'a', 'b'], 'b', ['gone']),
    ],
    [
      'the first followed slug as current',
      '{"followed":["zz","a"],"current":"x"}',
      state(['zz', 'a'], 'zz'),
    ],
    ['the default state for text that is not JSON', '{followed:', state()],
  ])('keeps, without a registry to check against, %s', (_, stored, expected) => {
    localStorage.setItem('civora.following', stored);
    expect(loadFollowing(localStorage, null)).toEqual(expected);
  });
});

describe('saveFollowing', () => {
  it('stores the three fields as JSON and reads them back', () => {
    const saved = { ...state(['e', 'a'], 'a', ['e']), extra: 'not kept' };
    saveFollowing(localStorage, saved);
    expect(JSON.parse(localStorage.getItem('civora.following')!)).toEqual({
      followed: ['e', 'a'],
      current: 'a',
      declined: ['e'],
    });
    expect(loadFollowing(localStorage, registry)).toEqual(state(['e', 'a'], 'a', ['e']));
  });

  it('drops a failed write silently', () => {
    expect(() => saveFollowing(brokenStore, state(['a'], 'a'))).not.toThrow();
    expect(() => saveFollowing(null, state(['a'], 'a'))).not.toThrow();
  });
});

describe('transitions', () => {
  type Transition = (given: FollowingState, slug: string) => FollowingState;
  it.each<[string, Transition, FollowingState, string, FollowingState]>([
    [
      'followAndChoose a new slug',
      followAndChoose,
      state(['a'], 'a', ['e']),
      'b',
      state(['a', 'b'], 'b', ['e']),
    ],
    [
      'followAndChoose a followed slug',
      followAndChoose,
      state(['a', 'b', 'c'], 'c'),
      'a',
      state(['a', 'b', 'c'], 'a'),
    ],
    ['followAndChoose from nothing', followAndChoose, state(), 'c', state(['c'], 'c')],
    [
      'followAndChoose a declined slug',
      followAndChoose,
      state([], null, ['e']),
      'e',
      state(['e'], 'e', ['e']),
    ],
    ['followOnly a new slug', followOnly, state(['a'], 'a'), 'e', state(['a', 'e'], 'a')],
    ['followOnly with nothing current', followOnly, state(), 'e', state(['e'], null)],
    [
      'unfollow the current slug',
      unfollow,
      state(['a', 'b', 'c'], 'c'),
      'c',
      state(['a', 'b'], 'a'),
    ],
    [
      'unfollow the first, current slug',
      unfollow,
      state(['a', 'b', 'c'], 'a'),
      'a',
      state(['b', 'c'], 'b'),
    ],
    [
      'unfollow another slug',
      unfollow,
      state(['a', 'b', 'c'], 'c', ['e']),
      'a',
      state(['b', 'c'], 'c', ['e']),
    ],
    ['unfollow the only slug', unfollow, state(['a'], 'a'), 'a', state()],
    ['decline a new slug', decline, state(['a'], 'a', ['f']), 'e', state(['a'], 'a', ['f', 'e'])],
    ['decline a followed slug', decline, state(['e'], 'e'), 'e', state(['e'], 'e', ['e'])],
  ])('%s', (_, transition, given, slug, expected) => {
    expect(transition(frozen(given), slug)).toEqual(expected);
  });

  it.each<[string, Transition, FollowingState, string]>([
    ['followAndChoose the current slug', followAndChoose, state(['a', 'b'], 'b'), 'b'],
    ['followOnly a followed slug', followOnly, state(['a'], 'a'), 'a'],
    ['unfollow a slug not followed', unfollow, state(['a'], 'a'), 'b'],
    ['decline a declined slug', decline, state(['a'], 'a', ['e']), 'e'],
  ])('%s returns the given state', (_, transition, given, slug) => {
    expect(transition(frozen(given), slug)).toBe(given);
  });

  it('accepting a proposal puts the EPCI before the commune and makes the commune current', () => {
    const accepted = followAndChoose(followOnly(frozen(state(['b'], 'b')), 'e'), 'a');
    expect(accepted).toEqual(state(['b', 'e', 'a'], 'a'));
    const refused = followAndChoose(decline(frozen(state(['b'], 'b')), 'e'), 'a');
    expect(refused).toEqual(state(['b', 'a'], 'a', ['e']));
  });
});

describe('epciProposal', () => {
  const unvalidated = [
    ...registry,
    entry('to-nowhere', 'commune', 'missing'),
    entry('to-commune', 'commune', 'b'),
    entry('empty-link', 'commune', ''),
  ];

  it.each<[string, FollowingState, string, string | null]>([
    ['a commune whose EPCI is new', state(['b'], 'b'), 'a', 'e'],
    ['a commune whose EPCI is followed', state(['e'], 'e'), 'a', null],
    ['a commune whose EPCI was declined', state([], null, ['e']), 'a', null],
    ['a commune without EPCI', state(), 'b', null],
    ['an EPCI', state(), 'e', null],
    ['a slug the registry lacks', state(), 'zz', null],
    ['a link to a missing entry', state(), 'to-nowhere', null],
    ['a link to a commune', state(), 'to-commune', null],
    ['an empty link', state(), 'empty-link', null],
  ])('for %s', (_, given, slug, expected) => {
    expect(epciProposal(frozen(given), unvalidated, slug)?.slug ?? null).toBe(expected);
  });

  it('never proposes a link that registry validation dropped', () => {
    const validated = validateRegistry([entry('x', 'commune', 'b'), entry('b')]);
    expect(epciProposal(state(), validated, 'x')).toBeNull();
  });
});
