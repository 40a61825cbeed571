import { describe, expect, it } from 'vitest';
import { chooseSiteUrl } from './siteFrame';

const SITE = 'https://www.saint-die.example/accueil';

describe('chooseSiteUrl', () => {
  it.each([
    [
      'a page of the site',
      'https://www.saint-die.example/mairie?x=1#top',
      'https://www.saint-die.example/mairie?x=1#top',
    ],
    [
      'a page serialised by the parser',
      'https://WWW.saint-die.example:443/a b',
      'https://www.saint-die.example/a%20b',
    ],
    ['nothing', null, SITE],
    ['an unparsable page', 'pas une adresse', SITE],
    ['a relative path', '/mairie', SITE],
    ['an http: page of the same host', 'http://www.saint-die.example/mairie', SITE],
    ['another host', 'https://saint-die.example/mairie', SITE],
    ['another port', 'https://www.saint-die.example:8443/mairie', SITE],
    ['a javascript: address', 'javascript:alert(1)', SITE],
  ])('given %s', (_, wanted, expected) => {
    expect(chooseSiteUrl(wanted, SITE)).toBe(expected);
  });

  it('serialises the site when it falls back', () => {
    expect(chooseSiteUrl(null, 'https://Mairie.example')).toBe('https://mairie.example/');
  });
});
