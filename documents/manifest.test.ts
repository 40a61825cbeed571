import { describe, expect, it } from 'vitest';
import { normaliseManifest, normalisePush, TenantError } from './manifest.ts';

const KEY = 'A'.repeat(43) + 'b'.repeat(22) + '0123456789_-' + 'z'.repeat(10);
const PUSH = {
  public_key: KEY,
  subscribe_url: 'https://ville.example/push/subscribe',
  unsubscribe_url: 'https://ville.example/push/unsubscribe',
};
const MANIFEST = {
  name: 'Ville-Exemple',
  short_name: 'Exemple',
  site_url: 'https://ville.example/',
  sections: ['alerts', 'practical_info'],
};

describe('normaliseManifest', () => {
  it.each([
    ['a list', [MANIFEST]],
    ['null', null],
    ['a name of blanks', { ...MANIFEST, name: '  ' }],
    ['a name that is no string', { ...MANIFEST, name: 12 }],
    ['no site_url', { name: 'Ville' }],
    ['an http site_url', { ...MANIFEST, site_url: 'http://ville.example/' }],
  ])('refuses %s', (_, value) => {
    expect(() => normaliseManifest(value)).toThrow(
      new TenantError('Les informations de la collectivité sont invalides.'),
    );
  });

  it('gives every optional field its default', () => {
    expect(normaliseManifest({ name: ' Ville ', site_url: 'HTTPS://ville.example' })).toEqual({
      name: ' Ville ',
      shortName: ' Ville ',
      description: '',
      themeColor: '#1f3a5f',
      backgroundColor: '#ffffff',
      icon: null,
      siteUrl: 'HTTPS://ville.example',
      portalUrl: null,
      accessibilityUrl: null,
      notificationsUrl: null,
      push: null,
      contact: { address: '', phone: '', email: '' },
      openingHours: [],
      sections: [],
    });
  });

  it.each([
    ['#A1B2C3', '#A1B2C3'],
    ['#a1b2c3', '#a1b2c3'],
    ['#abc', '#1f3a5f'],
    ['navy', '#1f3a5f'],
    ['#a1b2c3 ', '#1f3a5f'],
    ['#a1b2g3', '#1f3a5f'],
    [0x1f3a5f, '#1f3a5f'],
  ])('takes theme_color %j as %s', (color, expected) => {
    expect(normaliseManifest({ ...MANIFEST, theme_color: color }).themeColor).toBe(expected);
  });

  it.each([
    ['#ABCDEF', '#ABCDEF'],
    ['#fff', '#ffffff'],
    ['white', '#ffffff'],
  ])('takes background_color %j as %s', (color, expected) => {
    expect(normaliseManifest({ ...MANIFEST, background_color: color }).backgroundColor).toBe(
      expected,
    );
  });

  it.each([
    [
      'the last HTTPS entry',
      [{ src: 'https://a.example/1.png' }, { src: 'https://a.example/2.png' }],
      'https://a.example/2.png',
    ],
    [
      'an HTTPS entry before invalid ones',
      [{ src: 'https://a.example/1.png' }, { src: 'http://a.example/2.png' }, 'x', null, [], {}],
      'https://a.example/1.png',
    ],
    ['a bare string as entry', ['https://a.example/1.png'], null],
    ['no list', { src: 'https://a.example/1.png' }, null],
  ])('icon from %s', (_, icons, expected) => {
    expect(normaliseManifest({ ...MANIFEST, icons }).icon).toBe(expected);
  });

  it.each([
    [
      ['practical_info', 'alerts', 'alerts', 'agenda'],
      ['alerts', 'practical_info'],
    ],
    [
      ['practical_info', 'demarches', 'events', 'news', 'alerts'],
      ['alerts', 'news', 'events', 'demarches', 'practical_info'],
    ],
    [['Alerts', 'practical-info', 3, null], []],
    ['alerts', []],
  ])('sections %j become %j', (sections, expected) => {
    expect(normaliseManifest({ ...MANIFEST, sections }).sections).toEqual(expected);
  });

  it.each([
    ['', 'Ville-Exemple'],
    ['   ', 'Ville-Exemple'],
    [42, 'Ville-Exemple'],
    [' Ex ', ' Ex '],
  ])('short_name %j gives shortName %j', (shortName, expected) => {
    expect(normaliseManifest({ ...MANIFEST, short_name: shortName }).shortName).toBe(expected);
  });

  it('keeps HTTPS links, string contact fields and string opening hours only', () => {
    const manifest = normaliseManifest({
      ...MANIFEST,
      portal_url: 'https://demarches.example/',
      accessibility_url: 'http://ville.example/a11y',
      notifications_url: 'javascript:alert(1)',
      contact: { address: '1 place de la Mairie', phone: 123, email: null },
      opening_hours: ['Lundi : 9 h – 12 h', 5, null, 'Mardi : fermé'],
      push: PUSH,
    });
    expect(manifest).toMatchObject({
      portalUrl: 'https://demarches.example/',
      accessibilityUrl: null,
      notificationsUrl: null,
      contact: { address: '1 place de la Mairie', phone: '', email: '' },
      openingHours: ['Lundi : 9 h – 12 h', 'Mardi : fermé'],
      push: {
        publicKey: KEY,
        subscribeUrl: PUSH.subscribe_url,
        unsubscribeUrl: PUSH.unsubscribe_url,
      },
    });
  });
});

describe('normalisePush', () => {
  it('accepts an 87-character URL-safe key with HTTPS addresses', () => {
    expect(KEY).toHaveLength(87);
    expect(normalisePush(PUSH)).toEqual({
      publicKey: KEY,
      subscribeUrl: PUSH.subscribe_url,
      unsubscribeUrl: PUSH.unsubscribe_url,
    });
  });

  it.each([
    ['a key of 86 characters', { ...PUSH, public_key: KEY.slice(1) }],
    ['a key of 88 characters', { ...PUSH, public_key: KEY + 'A' }],
    ['a key with +', { ...PUSH, public_key: '+' + KEY.slice(1) }],
    ['a key with /', { ...PUSH, public_key: KEY.slice(1) + '/' }],
    ['a padded key', { ...PUSH, public_key: KEY.slice(1) + '=' }],
    ['no key', { ...PUSH, public_key: undefined }],
    ['an http subscribe_url', { ...PUSH, subscribe_url: 'http://ville.example/push/subscribe' }],
    ['no unsubscribe_url', { ...PUSH, unsubscribe_url: undefined }],
    ['a list', [PUSH]],
    ['a string', 'push'],
  ])('refuses %s', (_, value) => {
    expect(normalisePush(value)).toBeNull();
  });
});
