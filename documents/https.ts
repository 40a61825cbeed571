/**
 * The one rule for an address read from a document: a text that parses as an absolute URL with
 * the scheme https:. A value that passes is used as written, never re-serialised.
 */
export function isHttpsUrl(value: unknown): value is string {
  if (typeof value !== 'string') return false;
  try {
    return new URL(value).protocol === 'https:';
  } catch {
    return false;
  }
}
