import { beforeEach, describe, expect, it } from 'vitest';
import {
  formatRoute,
  parseRoute,
  readPage,
  restoredView,
  savePage,
  saveView,
  type Route,
} from './routes';
import { brokenStore } from '../../testing/web/stores';

beforeEach(() => localStorage.clear());

describe('parseRoute', () => {
  it.each<[string, Route]>([
    ['', { name: 'home' }],
    ['#', { name: 'home' }],
    ['#/', { name: 'home' }],
    ['#collectivites', { name: 'picker' }],
    ['#/collectivites', { name: 'picker' }],
    ['#/demarches', { name: 'demarches' }],
    ['#/infos-pratiques', { name: 'infos' }],
    ['#/accessibilite', { name: 'accessibilite' }],
    ['#/Collectivites', { name: 'home' }],
    ['#/DEMARCHES', { name: 'home' }],
    ['#/infos', { name: 'home' }],
    ['#/picker', { name: 'home' }],
    ['#/collectivites/', { name: 'home' }],
    ['#//collectivites', { name: 'home' }],
    ['#/ collectivites', { name: 'home' }],
    ['#/site/', { name: 'home' }],
    ['#/Site', { name: 'home' }],
    ['#/site?url=', { name: 'home' }],
    ['#/site?uri=https%3A%2F%2Fa.fr%2F', { name: 'home' }],
    ['#/site', { name: 'site', url: null }],
    ['#site', { name: 'site', url: null }],
    ['#/site?url=https%3A%2F%2Fa.fr%2F', { name: 'site', url: 'https://a.fr/' }],
    // Hand-typed addresses arrive unescaped; nothing after "url=" is a separator.
    ['#/site?url=https://a.fr/p?x=1&y=2#top', { name: 'site', url: 'https://a.fr/p?x=1&y=2#top' }],
    ['#/site?url=a+b%2Bc', { name: 'site', url: 'a+b+c' }],
    // A direct caller may hand over unescaped line breaks; they are characters like any other.
    ['#/site?url=a\nb', { name: 'site', url: 'a\nb' }],
    ['#/site?url=\u2028', { name: 'site', url: '\u2028' }],
    ['#/site\n', { name: 'home' }],
    ['#/site?url=%', { name: 'site', url: null }],
    ['#/site?url=https%3A%2F%2Fa.fr%2F%E9t%E9', { name: 'site', url: null }],
    ['#/site?url=%C3%28', { name: 'site', url: null }],
    ['#/site?url=%E2%82', { name: 'site', url: null }],
    ['#/site?url=%zz', { name: 'site', url: null }],
  ])('%j parses as %j', (fragment, route) => {
    expect(parseRoute(fragment)).toEqual(route);
  });
});

describe('formatRoute', () => {
  it.each<[Route, string]>([
    [{ name: 'home' }, '#/'],
    [{ name: 'picker' }, '#/collectivites'],
    [{ name: 'demarches' }, '#/demarches'],
    [{ name: 'infos' }, '#/infos-pratiques'],
    [{ name: 'accessibilite' }, '#/accessibilite'],
    [{ name: 'site', url: null }, '#/site'],
    [{ name: 'site', url: '' }, '#/site'],
    [
      { name: 'site', url: "https://a.fr/é?x=1&y=(2)#z!~*'_.-" },
      "#/site?url=https%3A%2F%2Fa.fr%2F%C3%A9%3Fx%3D1%26y%3D(2)%23z!~*'_.-",
    ],
  ])('%j prints as %s', (route, fragment) => {
    expect(formatRoute(route)).toBe(fragment);
  });

  it.each([
    'https://a.fr/',
    'https://a.fr/p?x=1&y=2#section',
    'https://mairie-épinal.fr/actualités/été?q=œuvre&lang=fr#haut',
    'https://a.fr/%41%zz?%26=%23',
    'https://a.fr/a b+c/日本/😀',
    'HTTPS://A.FR/Chemin/',
    'https://a.fr/?url=https%3A%2F%2Fb.fr%2F',
  ])('the site address %s survives printing and parsing', (url) => {
    expect(parseRoute(formatRoute({ name: 'site', url }))).toEqual({ name: 'site', url });
  });

  it.each<Route>([
    { name: 'home' },
    { name: 'picker' },
    { name: 'demarches' },
    { name: 'infos' },
    { name: 'accessibilite' },
    { name: 'site', url: null },
  ])('%j survives printing and parsing', (route) => {
    expect(parseRoute(formatRoute(route))).toEqual(route);
  });

  it('prints a lone surrogate as U+FFFD instead of throwing', () => {
    const fragment = formatRoute({ name: 'site', url: 'https://a.fr/\uD800x' });
    expect(parseRoute(fragment)).toEqual({ name: 'site', url: 'https://a.fr/\uFFFDx' });
  });
});

describe('view memory', () => {
  it.each([
    ['#/site?url=https%3A%2F%2Fa.fr%2Fp', '#/site'],
    ['#/site', '#/site'],
    ['#collectivites', '#/collectivites'],
    ['#/infos-pratiques', '#/infos-pratiques'],
    ['#/Demarches', '#/'],
    ['', '#/'],
  ])('saveView of %j stores %j', (fragment, stored) => {
    saveView(localStorage, fragment);
    expect(localStorage.getItem('civora.view')).toBe(stored);
  });

  it.each([
    ['#/demarches', '#/demarches'],
    ['#infos-pratiques', '#/infos-pratiques'],
    ['not a route', '#/'],
    ['', '#/'],
    // A view written by hand with an address still restores without it.
    ['#/site?url=https%3A%2F%2Fa.fr%2Fp', '#/site'],
  ])('the stored view %j restores as %j', (stored, restored) => {
    localStorage.setItem('civora.view', stored);
    expect(restoredView(localStorage)).toBe(restored);
  });

  it('restores nothing when nothing is stored or the store fails', () => {
    expect(restoredView(localStorage)).toBeNull();
    expect(restoredView(null)).toBeNull();
    expect(restoredView(brokenStore)).toBeNull();
    expect(() => saveView(brokenStore, '#/demarches')).not.toThrow();
    expect(() => saveView(null, '#/demarches')).not.toThrow();
  });
});

describe('page memory', () => {
  it('keeps one page per authority, as written', () => {
    savePage(localStorage, 'epinal', 'https://epinal.example/été?x=1#a');
    savePage(localStorage, 'nancy', 'https://nancy.example/');
    expect(localStorage.getItem('civora.page.epinal')).toBe('https://epinal.example/été?x=1#a');
    expect(readPage(localStorage, 'epinal')).toBe('https://epinal.example/été?x=1#a');
    expect(readPage(localStorage, 'nancy')).toBe('https://nancy.example/');
    expect(readPage(localStorage, 'metz')).toBeNull();
  });

  it('reads nothing and throws nothing when the store fails', () => {
    expect(() => savePage(brokenStore, 'epinal', 'https://epinal.example/')).not.toThrow();
    expect(readPage(brokenStore, 'epinal')).toBeNull();
    expect(readPage(null, 'epinal')).toBeNull();
  });
});
