// The one reading of an alert's dates. Engines differ on every text outside the ISO form that
// JavaScript standardises (Chromium's engine takes `2026-12-13 18:00:00 +0100`, a lowercase
// zone letter or 30 February; the desktop host's engine refuses the first two and takes 23:59:60),
// so the page never hands such a text to the engine's parser: it reads the accepted forms
// itself, and the publishing kit's checker asks this same function.

// Date: AAAA, AAAA-MM or AAAA-MM-JJ (or a six-digit year with its sign). Time, after T (either
// case) or one space: HH:MM, HH:MM:SS or HH:MM:SS.fraction, then Z (either case), ±HH:MM or
// nothing. Without a time the date is midnight UTC; with a time and no zone, local time, as
// JavaScript reads them.
const DATE_TEXT =
  /^([+-]\d{6}|\d{4})(?:-(\d{2})(?:-(\d{2}))?)?(?:[Tt ](\d{2}):(\d{2})(?::(\d{2})(?:\.(\d+))?)?([Zz]|[+-]\d{2}:\d{2})?)?$/;

function daysInMonth(year: number, month: number): number {
  if (month === 2) {
    const leap = (year % 4 === 0 && year % 100 !== 0) || year % 400 === 0;
    return leap ? 29 : 28;
  }
  return [4, 6, 9, 11].includes(month) ? 30 : 31;
}

function offsetMinutes(zone: string): number | null {
  if (zone === 'Z' || zone === 'z') return 0;
  const hours = Number(zone.slice(1, 3));
  const minutes = Number(zone.slice(4, 6));
  if (hours > 23 || minutes > 59) return null;
  return (zone[0] === '-' ? -1 : 1) * (hours * 60 + minutes);
}

/**
 * The time, in milliseconds since the epoch, that a date text of an alert names; null for a text
 * outside the accepted forms or naming no real date (30 February, 25:00, a second 60).
 */
export function parseDateText(text: string): number | null {
  const match = DATE_TEXT.exec(text);
  if (!match) return null;
  const [, yearText, monthText, dayText, hourText, minuteText, secondText, fraction, zone] = match;
  if (yearText === '-000000') return null;
  const year = Number(yearText);
  const month = monthText === undefined ? 1 : Number(monthText);
  const day = dayText === undefined ? 1 : Number(dayText);
  if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month)) return null;
  const hour = Number(hourText ?? 0);
  const minute = Number(minuteText ?? 0);
  const second = Number(secondText ?? 0);
  // Only milliseconds count; further digits are read and dropped, as the engines do.
  const millisecond = fraction === undefined ? 0 : Number(fraction.slice(0, 3).padEnd(3, '0'));
  // 24:00 is the midnight that ends the day.
  const endOfDay = hour === 24 && minute === 0 && second === 0 && millisecond === 0;
  if ((hour > 23 && !endOfDay) || minute > 59 || second > 59) return null;
  // setFullYear rather than the Date constructor: that one reads years 0 to 99 as 1900 to 1999.
  const date = new Date(0);
  let time: number;
  if (hourText !== undefined && zone === undefined) {
    date.setFullYear(year, month - 1, day);
    time = date.setHours(hour, minute, second, millisecond);
  } else {
    const offset = zone === undefined ? 0 : offsetMinutes(zone);
    if (offset === null) return null;
    date.setUTCFullYear(year, month - 1, day);
    time = date.setUTCHours(hour, minute - offset, second, millisecond);
  }
  // Past the range of JavaScript dates the setters give NaN.
  return Number.isNaN(time) ? null : time;
}
