import { describe, expect, it } from 'vitest';
import { formatDate } from './dateFormat.ts';

describe('formatDate', () => {
  it('writes the long French date with the short time, from text or milliseconds', () => {
    const date = new Date(2024, 4, 1, 8, 5);
    expect(formatDate(date.getTime())).toBe('1 mai 2024 à 08:05');
    expect(formatDate('2024-05-01T08:05:00')).toBe('1 mai 2024 à 08:05');
  });

  it('gives an empty text for a value that names no date', () => {
    expect(formatDate('demain')).toBe('');
    expect(formatDate(1e300)).toBe('');
  });
});
