// Field readers that both tenant documents share: a value written in a form the page does not
// take gives way to a default, and the report says so.
import { ignore, type Report, type Rule } from './problems.ts';

export function hasText(value: unknown): value is string {
  return typeof value === 'string' && value.trim() !== '';
}

/** A value that was written, but not in a form the page takes, is reported as replaced. */
export function noteReplaced(value: unknown, report: Report, rule: Rule): void {
  if (value !== undefined && value !== null) report({ path: [], rule, effect: 'replaced' });
}

export function textOr(value: unknown, fallback: string, report: Report = ignore): string {
  if (typeof value === 'string') return value;
  noteReplaced(value, report, 'text');
  return fallback;
}
