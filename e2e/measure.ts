// What a person would judge by eye, measured: colour contrast from computed styles, boxes, and
// the colour of one pixel on screen.
import { inflateSync } from 'node:zlib';
import type { Locator, Page } from 'playwright-core';

export type Rgb = [number, number, number];

/** A computed colour ("rgb(…)" or "rgba(…)") as its channels and alpha. */
export function parseColour(css: string): { rgb: Rgb; alpha: number } {
  const match = /^rgba?\(([^)]*)\)$/.exec(css.trim());
  if (!match) throw new Error(`unexpected colour ${css}`);
  const [r, g, b, a] = match[1]!.split(/[\s,/]+/).map(Number);
  return { rgb: [r!, g!, b!], alpha: a ?? 1 };
}

function luminance([r, g, b]: Rgb): number {
  const [lr, lg, lb] = [r, g, b].map((channel) => {
    const v = channel / 255;
    return v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4;
  });
  return 0.2126 * lr! + 0.7152 * lg! + 0.0722 * lb!;
}

/** The contrast ratio of two opaque colours, from 1 to 21. */
export function contrast(a: Rgb, b: Rgb): number {
  const [light, dark] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (light! + 0.05) / (dark! + 0.05);
}

export interface Box {
  top: number;
  right: number;
  bottom: number;
  left: number;
}

export function intersects(a: Box, b: Box): boolean {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

export function box(locator: Locator): Promise<Box> {
  return locator.evaluate((element) => {
    const { top, right, bottom, left } = element.getBoundingClientRect();
    return { top, right, bottom, left };
  });
}

/** The first opaque background at or above the element: what it is seen against. */
export function backgroundOf(locator: Locator): Promise<string> {
  return locator.evaluate((element) => {
    for (let node: Element | null = element; node; node = node.parentElement) {
      const colour = getComputedStyle(node).backgroundColor;
      if (colour !== 'rgba(0, 0, 0, 0)' && colour !== 'transparent') return colour;
    }
    return 'rgb(255, 255, 255)';
  });
}

/** The colour of one pixel of the page as shown, read from a screenshot of just that pixel. */
export async function pixel(page: Page, x: number, y: number): Promise<Rgb> {
  const png = await page.screenshot({
    clip: { x: Math.round(x), y: Math.round(y), width: 1, height: 1 },
  });
  const data: Buffer[] = [];
  for (let at = 8; at < png.length;) {
    const length = png.readUInt32BE(at);
    if (png.toString('ascii', at + 4, at + 8) === 'IDAT') {
      data.push(png.subarray(at + 8, at + 8 + length));
    }
    at += length + 12;
  }
  // One row of one pixel: a filter byte, then the channels; no filter changes a lone pixel.
  const row = inflateSync(Buffer.concat(data));
  return [row[1]!, row[2]!, row[3]!];
}
