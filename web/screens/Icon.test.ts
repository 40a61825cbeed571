import { describe, expect, it } from 'vitest';
import { render } from '@testing-library/svelte';
import Icon from './Icon.svelte';

describe('Icon', () => {
  it.each([
    [undefined, '24'],
    [20, '20'],
  ])('draws a decorative stroke icon at size %s', (size, expected) => {
    const { container } = render(Icon, { name: 'close', size });
    const svg = container.querySelector('svg.icon')!;
    expect(svg).toHaveAttribute('width', expected);
    expect(svg).toHaveAttribute('height', expected);
    expect(svg).toHaveAttribute('aria-hidden', 'true');
    expect(svg).toHaveAttribute('focusable', 'false');
    expect(svg).toHaveAttribute('viewBox', '0 0 24 24');
    const path = svg.querySelector('path')!;
    expect(path).toHaveAttribute('d', 'M6 6l12 12M18 6 6 18');
    expect(path).toHaveAttribute('stroke', 'currentColor');
    expect(path).toHaveAttribute('fill', 'none');
  });
});
