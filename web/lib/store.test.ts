import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  openStore,
  readObject,
  readText,
  removeMember,
  writeJson,
  writeMember,
  writeText,
} from './store';
import { brokenStore } from '../../testing/web/stores';

afterEach(() => {
  vi.restoreAllMocks();
  localStorage.clear();
});

describe('store access', () => {
  it('is null when merely reaching localStorage throws', () => {
    vi.spyOn(window, 'localStorage', 'get').mockImplementation(() => {
      throw new DOMException('denied', 'SecurityError');
    });
    expect(openStore()).toBeNull();
  });

  it.each<[string, Storage | null]>([
    ['no store', null],
    ['a store that throws', brokenStore],
  ])('reads defaults and drops writes with %s', (_, store) => {
    expect(() => writeText(store, 'civora.view', '#/')).not.toThrow();
    expect(() => writeJson(store, 'civora.watched', { a: 1 })).not.toThrow();
    expect(readText(store, 'civora.view')).toBeNull();
    expect(readObject(store, 'civora.watched')).toEqual({});
  });

  it.each([
    ['[1,2]', {}],
    ['null', {}],
    ['"text"', {}],
    ['3', {}],
    ['{oops', {}],
    ['{"epinal":{"seen":[1]}}', { epinal: { seen: [1] } }],
  ])('readObject of %s', (text, expected) => {
    const store = openStore();
    writeText(store, 'civora.watched', text);
    expect(readObject(store, 'civora.watched')).toEqual(expected);
  });

  it('writes JSON text and ignores values that cannot be serialised', () => {
    const store = openStore();
    writeJson(store, 'civora.push', { a: [1, 'b'] });
    expect(readText(store, 'civora.push')).toBe('{"a":[1,"b"]}');
    const cyclic: Record<string, unknown> = {};
    cyclic.self = cyclic;
    expect(() => writeJson(store, 'civora.push', cyclic)).not.toThrow();
    expect(readText(store, 'civora.push')).toBe('{"a":[1,"b"]}');
  });
});

describe('per-authority maps', () => {
  it('change one member and keep the others, re-reading the map at each change', () => {
    const store = openStore();
    writeMember(store, 'civora.watched', 'epinal', { seen: [1] });
    writeText(store, 'civora.watched', '{"epinal":{"seen":[1]},"nancy":{"seen":[]}}');
    writeMember(store, 'civora.watched', 'golbey', { seen: [2] });
    expect(removeMember(store, 'civora.watched', 'epinal')).toEqual({ seen: [1] });
    expect(readObject(store, 'civora.watched')).toEqual({
      nancy: { seen: [] },
      golbey: { seen: [2] },
    });
  });

  it('leave the stored text untouched when removing a member that is not there', () => {
    const store = openStore();
    writeText(store, 'civora.webpush', '{ "nancy": 1 }');
    expect(removeMember(store, 'civora.webpush', 'epinal')).toBeUndefined();
    expect(readText(store, 'civora.webpush')).toBe('{ "nancy": 1 }');
  });
});
