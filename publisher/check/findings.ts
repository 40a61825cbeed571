// Findings of the checker: one French sentence each, tied to a place in a document.
import type { JsonPath } from '@civora/documents';

export type Severity = 'error' | 'warning';

export interface Finding {
  /** The document, as a path under the site (`app/alerts.json`) or an address. */
  document: string;
  /** JSONPath of the value at fault (`$.items[2].level`); `$` for the whole document. */
  path: string;
  severity: Severity;
  message: string;
}

export function formatPath(path: JsonPath): string {
  return path.reduce<string>(
    (text, key) => (typeof key === 'number' ? `${text}[${key}]` : `${text}.${key}`),
    '$',
  );
}

/** The value a path leads to in a parsed document; undefined when it leads nowhere. */
export function valueAt(document: unknown, path: JsonPath): unknown {
  let value = document;
  for (const key of path) {
    if (typeof value !== 'object' || value === null) return undefined;
    value = (value as Record<string | number, unknown>)[key];
  }
  return value;
}

/** A value as an author wrote it, short enough for one line. */
export function quote(value: unknown): string {
  if (value === undefined) return 'absent';
  const text = typeof value === 'string' ? value : JSON.stringify(value);
  const short = text.length > 60 ? `${text.slice(0, 59)}…` : text;
  return typeof value === 'string' ? `« ${short} »` : short;
}

export function countBySeverity(findings: readonly Finding[]): Record<Severity, number> {
  return {
    error: findings.filter((finding) => finding.severity === 'error').length,
    warning: findings.filter((finding) => finding.severity === 'warning').length,
  };
}
