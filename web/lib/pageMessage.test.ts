import { describe, expect, it } from 'vitest';
import { pageFromMessage } from './pageMessage';

const SITE = 'https://www.saint-die.example/accueil';
const ORIGIN = 'https://www.saint-die.example';

describe('pageFromMessage', () => {
  const page = { type: 'cv_app:page', url: 'https://www.saint-die.example/mairie' };

  it.each([
    ['a page of the site', ORIGIN, page, 'https://www.saint-die.example/mairie'],
    ['extra members', ORIGIN, { ...page, title: 'Mairie' }, 'https://www.saint-die.example/mairie'],
    ['another origin', 'https://evil.example', page, null],
    ['the http: origin of the site', 'http://www.saint-die.example', page, null],
    ['an opaque origin', 'null', page, null],
    ['a string holding JSON', ORIGIN, JSON.stringify(page), null],
    ['null data', ORIGIN, null, null],
    ['a list', ORIGIN, ['cv_app:page', page.url], null],
    ['a type in another case', ORIGIN, { ...page, type: 'CV_APP:PAGE' }, null],
    ['no type', ORIGIN, { url: page.url }, null],
    ['a url that is not a string', ORIGIN, { ...page, url: new URL(page.url) }, null],
    ['an http: url', ORIGIN, { ...page, url: 'http://www.saint-die.example/mairie' }, null],
    ['a url on another host', ORIGIN, { ...page, url: 'https://evil.example/mairie' }, null],
    ['an unparsable url', ORIGIN, { ...page, url: 'https://' }, null],
    ['a relative url', ORIGIN, { ...page, url: '/mairie' }, null],
  ])('given %s', (_, origin, data, expected) => {
    expect(pageFromMessage(origin, data, SITE)).toBe(expected);
  });

  it('never throws for a site that does not parse', () => {
    expect(pageFromMessage(ORIGIN, page, 'pas une adresse')).toBeNull();
  });

  /** A page of the site whose address has exactly this many characters. */
  const pageOfLength = (length: number) => `${ORIGIN}/${'a'.repeat(length - ORIGIN.length - 1)}`;

  it.each([
    ['keeps an address of 2,048 characters', pageOfLength(2_048), pageOfLength(2_048)],
    ['drops an address of 2,049 characters', pageOfLength(2_049), null],
    ['drops an address of three million characters', pageOfLength(3_000_000), null],
    // 433 characters as written, 2,433 once each "é" is escaped as the store would keep it.
    [
      'drops an address whose escapes take it past 2,048 characters',
      `${ORIGIN}/?q=${'é'.repeat(400)}`,
      null,
    ],
  ])('%s', (_, url, expected) => {
    expect(pageFromMessage(ORIGIN, { ...page, url }, SITE)).toBe(expected);
  });
});
