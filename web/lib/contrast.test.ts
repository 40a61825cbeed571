import { describe, expect, it } from 'vitest';
import { contrastColor } from './contrast';

describe('contrastColor', () => {
  it.each([
    ['#1f3a5f', '#ffffff'],
    ['#ffffff', '#000000'],
    ['#000000', '#ffffff'],
    ['#767676', '#000000'],
    ['#757575', '#ffffff'],
    ['#ff0000', '#000000'],
    ['#0000ff', '#ffffff'],
    ['#00ff00', '#000000'],
    ['#1F3A5F', '#ffffff'],
    ['#FFFFFF', '#000000'],
    ['#Ff0000', '#000000'],
  ])('puts %s under %s', (brand, expected) => {
    expect(contrastColor(brand)).toBe(expected);
  });
});
