/** Linear light of one sRGB channel given as a fraction of 255. */
function linear(channel: number): number {
  return channel <= 0.03928 ? channel / 12.92 : ((channel + 0.055) / 1.055) ** 2.4;
}

/** Relative luminance of a "#rrggbb" colour, from 0 (black) to 1 (white). */
function luminance(hex: string): number {
  const [red, green, blue] = [1, 3, 5].map((start) =>
    linear(parseInt(hex.slice(start, start + 2), 16) / 255),
  ) as [number, number, number];
  return 0.2126 * red + 0.7152 * green + 0.0722 * blue;
}

/**
 * The text colour, black or white, that stands out most against a "#rrggbb" colour; a tie goes
 * to black.
 */
export function contrastColor(hex: string): '#000000' | '#ffffff' {
  const value = luminance(hex);
  const againstBlack = (value + 0.05) / 0.05;
  const againstWhite = 1.05 / (value + 0.05);
  return againstBlack >= againstWhite ? '#000000' : '#ffffff';
}

/** The contrast ratio of two "#rrggbb" colours, from 1 to 21. */
export function contrastRatio(first: string, second: string): number {
  const [darker, lighter] = [luminance(first), luminance(second)].sort((a, b) => a - b) as [
    number,
    number,
  ];
  return (lighter + 0.05) / (darker + 0.05);
}

function twoHexDigits(value: number): string {
  return Math.round(value).toString(16).padStart(2, '0');
}

/** The contrast that marks and boundaries need against what surrounds them. */
const NON_TEXT_CONTRAST = 3;

/**
 * A colour that draws the edge of a surface filled with `hex` so that the surface shows on a
 * light `background`: `hex` itself when it already stands out enough, else `hex` darkened step
 * by step until it does (black always does against a light background). Given and returned as
 * "#rrggbb".
 */
export function edgeColor(hex: string, background: string): string {
  const rgb = [1, 3, 5].map((start) => parseInt(hex.slice(start, start + 2), 16));
  for (let step = 100; step > 0; step -= 1) {
    const darker = '#' + rgb.map((channel) => twoHexDigits((channel * step) / 100)).join('');
    if (contrastRatio(darker, background) >= NON_TEXT_CONTRAST) return darker;
  }
  return '#000000';
}
