// How a document's date reads in French, the same on the page's screens and in the publishing
// kit's messages to authors.
import { parseDateText } from './dateText.ts';

// Made on first use: creating it loads the locale's calendar data, some 15 ms of a page's start
// in WebKitGTK, and the picker, a common first screen, shows no date.
let dateFormat: Intl.DateTimeFormat | undefined;

/** A date in French with its time; empty when the value names no date. */
export function formatDate(value: string | number): string {
  const date = new Date(typeof value === 'string' ? (parseDateText(value) ?? NaN) : value);
  if (Number.isNaN(date.getTime())) return '';
  dateFormat ??= new Intl.DateTimeFormat('fr-FR', { dateStyle: 'long', timeStyle: 'short' });
  return dateFormat.format(date);
}
