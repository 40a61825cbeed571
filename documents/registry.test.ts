import { describe, expect, it } from 'vitest';
import { RegistryError, validateCollectivite, validateRegistry } from './registry.ts';

const commune = {
  slug: 'epinal',
  name: 'Épinal',
  type: 'commune',
  site: 'https://epinal.example/',
};
const epci = { slug: 'ca-epinal', name: 'Agglo', type: 'epci', site: 'https://agglo.example/' };

describe('validateCollectivite', () => {
  it.each<[string, unknown]>([
    ['not an object', 'epinal'],
    ['a list', [commune]],
    ['a slug with upper case', { ...commune, slug: 'Epinal' }],
    ['a slug with a trailing hyphen', { ...commune, slug: 'epinal-' }],
    ['a slug with a double hyphen', { ...commune, slug: 'saint--die' }],
    ['a blank name', { ...commune, name: '   ' }],
    ['an unknown type', { ...commune, type: 'region' }],
    ['an http: site', { ...commune, site: 'http://epinal.example/' }],
    ['an http: portal', { ...commune, portal: 'http://portal.example/' }],
    ['a logo that is not a URL', { ...commune, logo: 'logo.png' }],
    ['an epci carrying an epci', { ...epci, epci: 'other' }],
    ['a commune whose epci is a number', { ...commune, epci: 3 }],
  ])('refuses %s', (_, value) => {
    expect(validateCollectivite(value)).toBeNull();
  });

  it('keeps the seven fields as written, absent optional ones as null, and nothing else', () => {
    expect(
      validateCollectivite({ ...commune, name: ' Épinal ', site: 'HTTPS://epinal.example', x: 1 }),
    ).toEqual({
      slug: 'epinal',
      name: ' Épinal ',
      type: 'commune',
      epci: null,
      site: 'HTTPS://epinal.example',
      portal: null,
      logo: null,
    });
  });
});

describe('validateRegistry', () => {
  it('raises RegistryError for a document that is not a list', () => {
    expect(() => validateRegistry({ items: [] })).toThrow(RegistryError);
  });

  it.each<[string, unknown[], Array<[string, string | null]>]>([
    [
      'first of two valid entries wins',
      [commune, { ...commune, name: 'Autre' }],
      [['epinal', null]],
    ],
    [
      'a refused entry does not reserve its slug',
      [
        { ...commune, site: 'http://x.example/' },
        { ...commune, name: 'Valide' },
      ],
      [['epinal', null]],
    ],
    [
      'link to an epci listed later survives',
      [{ ...commune, epci: 'ca-epinal' }, epci],
      [
        ['epinal', 'ca-epinal'],
        ['ca-epinal', null],
      ],
    ],
    [
      'link to a commune is dropped',
      [
        { ...commune, epci: 'golbey' },
        { ...commune, slug: 'golbey' },
      ],
      [
        ['epinal', null],
        ['golbey', null],
      ],
    ],
    ['link to an unknown slug is dropped', [{ ...commune, epci: 'nowhere' }], [['epinal', null]]],
    [
      'link to a slug whose only valid entry is a commune is dropped',
      [
        { ...epci, site: 'ftp://x' },
        { ...commune, epci: 'ca-epinal' },
        { ...commune, slug: 'ca-epinal' },
      ],
      [
        ['epinal', null],
        ['ca-epinal', null],
      ],
    ],
  ])('%s', (_, list, expected) => {
    expect(validateRegistry(list).map((e) => [e.slug, e.epci])).toEqual(expected);
  });

  it('never changes the list it is given', () => {
    const list = [{ ...commune, epci: 'nowhere' }];
    validateRegistry(list);
    expect(list[0]!.epci).toBe('nowhere');
  });
});
