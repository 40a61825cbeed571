// What a validator tells, when asked, about each value it does not take as written. The page
// never asks; the publishing kit turns these into sentences for the tenants' authors.

/** Keys and list indices from the top of a document down to a value. */
export type JsonPath = readonly (string | number)[];

/** The rule that a value breaks. */
export type Rule =
  | 'object'
  | 'list'
  | 'text'
  | 'non-blank'
  | 'integer'
  | 'https'
  | 'date'
  | 'present'
  | 'choice'
  | 'slug'
  | 'colour'
  | 'key'
  | 'unique'
  | 'limit'
  | 'link'
  | 'commune-only';

/**
 * What the page does about it: `refused`, the whole document; `dropped`, the innermost list
 * element on the path (a registry entry, an alert, a section name; for `limit`, that element
 * and every one after it); `replaced`, the value at the path gives way to a default or to null.
 */
export type Effect = 'refused' | 'dropped' | 'replaced';

export interface Problem {
  path: JsonPath;
  rule: Rule;
  effect: Effect;
}

export type Report = (problem: Problem) => void;

export const ignore: Report = () => {};

/** The same report for values one step further down, under the given key or index. */
export function within(report: Report, key: string | number): Report {
  return (problem) => report({ ...problem, path: [key, ...problem.path] });
}
