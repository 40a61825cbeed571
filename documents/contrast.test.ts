import { describe, expect, it } from 'vitest';
import { contrastColor, edgeColor } from './contrast.ts';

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

describe('edgeColor', () => {
  it.each([
    // Already 3:1 or more against the page: the brand itself.
    ['#1f3a5f', '#1f3a5f'],
    ['#000000', '#000000'],
    ['#b00020', '#b00020'],
    // Pale brands darken, hue kept, just far enough.
    ['#ffffff', '#8c8c8c'],
    ['#ffd500', '#a38800'],
    ['#f1f2f5', '#898a8c'],
  ])('draws the edge of %s on the page in %s', (brand, edge) => {
    expect(edgeColor(brand, '#f1f2f5')).toBe(edge);
  });

  it('keeps greys that have 3:1 against white and darkens the lighter ones past it', () => {
    for (let level = 0; level < 256; level += 5) {
      const grey = '#' + level.toString(16).padStart(2, '0').repeat(3);
      const edge = parseInt(edgeColor(grey, '#ffffff').slice(1, 3), 16);
      // #949494 (148) is the lightest grey with 3:1 against white; darker ones stay as they are.
      expect(edge).toBe(level <= 148 ? level : edge);
      expect(edge).toBeLessThanOrEqual(148);
    }
  });
});
