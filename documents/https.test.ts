import { describe, expect, it } from 'vitest';
import { isHttpsUrl } from './https.ts';

describe('isHttpsUrl', () => {
  it.each([
    ['https://a.example/', true],
    ['HTTPS://A.example/x', true],
    ['http://a.example/', false],
    ['//a.example/', false],
    ['/app/registry.json', false],
    ['https://', false],
    [42, false],
    [null, false],
  ])('%s → %s', (value, expected) => {
    expect(isHttpsUrl(value)).toBe(expected);
  });
});
