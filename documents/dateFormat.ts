// How a document's date reads in French, the same on the page's screens and in the publishing
// kit's messages to authors.
import { parseDateText } from './dateText.ts';

const dateFormat = new Intl.DateTimeFormat('fr-FR', { dateStyle: 'long', timeStyle: 'short' });

/** A date in French with its time; empty when the value names no date. */
export function formatDate(value: string | number): string {
  const date = new Date(typeof value === 'string' ? (parseDateText(value) ?? NaN) : value);
  return Number.isNaN(date.getTime()) ? '' : dateFormat.format(date);
}
