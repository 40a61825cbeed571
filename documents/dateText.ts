// The one reading of an alert's dates. Engines differ on many texts outside the ISO form that
// JavaScript standardises (Chromium's engine takes `2026-12-13 18:00:00 +0100`, a lowercase
// zone letter, 30 February or a second 60; the desktop host's engine refuses the first two and
// the last), so the page never hands a date to the engine's parser: it reads the accepted forms
// itself, and the publishing kit's checker asks this same module. Two forms beside the standard
// one are common in what authorities' tools write, and read the same in both engines: the offset
// without its colon (`+0100`: PHP's DATE_ISO8601, strftime's %z) and the date of e-mail and HTTP
// (RFC 2822: `Sun, 13 Dec 2026 18:00:00 +0100`, PHP's date('r')).

// Date: AAAA, AAAA-MM or AAAA-MM-JJ (or a six-digit year with its sign). Time, after T (either
// case) or one space: HH:MM, HH:MM:SS or HH:MM:SS.fraction, then Z (either case), ±HH:MM,
// ±HHMM or nothing. Without a time the date is midnight UTC; with a time and no zone, local
// time, as JavaScript reads them.
const ISO_TEXT =
  /^([+-]\d{6}|\d{4})(?:-(\d{2})(?:-(\d{2}))?)?(?:[Tt ](\d{2}):(\d{2})(?::(\d{2})(?:\.(\d+))?)?([Zz]|[+-]\d{2}:?\d{2})?)?$/;

// RFC 2822, as tools write it: an optional day of the week, the day in one or two digits, the
// month's English abbreviation, a four-digit year, HH:MM or HH:MM:SS, and a zone that is
// ±HHMM, GMT or UT. Names are read in either case, as the RFC says.
const MAIL_TEXT =
  /^(?:([A-Za-z]{3}), )?(\d{1,2}) ([A-Za-z]{3}) (\d{4}) (\d{2}):(\d{2})(?::(\d{2}))? ([+-]\d{4}|GMT|UT)$/i;

const MONTHS = ['jan', 'feb', 'mar', 'apr', 'may', 'jun', 'jul', 'aug', 'sep', 'oct', 'nov', 'dec'];
const WEEKDAYS = ['sun', 'mon', 'tue', 'wed', 'thu', 'fri', 'sat'];

/**
 * Why a text names no date: not one of the accepted forms; a day, a time or an offset that does
 * not exist (30 February, 25:00, a second 60, +24:00); a day of the week other than the date's;
 * a date past the range of JavaScript dates.
 */
export type DateRefusal = 'form' | 'day' | 'time' | 'zone' | 'weekday' | 'range';

export type DateReading = { time: number } | { refused: DateRefusal };

function daysInMonth(year: number, month: number): number {
  if (month === 2) {
    const leap = (year % 4 === 0 && year % 100 !== 0) || year % 400 === 0;
    return leap ? 29 : 28;
  }
  return [4, 6, 9, 11].includes(month) ? 30 : 31;
}

/** Minutes east of UTC that a zone names; null for an offset past 23:59. */
function offsetMinutes(zone: string): number | null {
  if (/^(?:z|gmt|ut)$/i.test(zone)) return 0;
  const digits = zone.replace(':', '');
  const hours = Number(digits.slice(1, 3));
  const minutes = Number(digits.slice(3, 5));
  if (hours > 23 || minutes > 59) return null;
  return (zone[0] === '-' ? -1 : 1) * (hours * 60 + minutes);
}

interface DateParts {
  year: number;
  /** 1 to 12. */
  month: number;
  day: number;
  hour: number;
  minute: number;
  second: number;
  millisecond: number;
  /** Minutes east of UTC; null for the reader's local time. */
  offset: number | null;
}

/** The time the parts name, or why they name none. */
function timeOf(parts: DateParts): DateReading {
  const { year, month, day, hour, minute, second, millisecond, offset } = parts;
  if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month)) {
    return { refused: 'day' };
  }
  // 24:00 is the midnight that ends the day.
  const endOfDay = hour === 24 && minute === 0 && second === 0 && millisecond === 0;
  if ((hour > 23 && !endOfDay) || minute > 59 || second > 59) return { refused: 'time' };
  // setFullYear rather than the Date constructor: that one reads years 0 to 99 as 1900 to 1999.
  const date = new Date(0);
  let time: number;
  if (offset === null) {
    date.setFullYear(year, month - 1, day);
    time = date.setHours(hour, minute, second, millisecond);
  } else {
    date.setUTCFullYear(year, month - 1, day);
    time = date.setUTCHours(hour, minute - offset, second, millisecond);
  }
  // Past the range of JavaScript dates the setters give NaN.
  return Number.isNaN(time) ? { refused: 'range' } : { time };
}

function readIso(match: RegExpExecArray): DateReading {
  const [, yearText, monthText, dayText, hourText, minuteText, secondText, fraction, zone] = match;
  if (yearText === '-000000') return { refused: 'form' };
  const offset = zone === undefined ? (hourText === undefined ? 0 : null) : offsetMinutes(zone);
  if (zone !== undefined && offset === null) return { refused: 'zone' };
  return timeOf({
    year: Number(yearText),
    month: monthText === undefined ? 1 : Number(monthText),
    day: dayText === undefined ? 1 : Number(dayText),
    hour: Number(hourText ?? 0),
    minute: Number(minuteText ?? 0),
    second: Number(secondText ?? 0),
    // Only milliseconds count; further digits are read and dropped, as the engines do.
    millisecond: fraction === undefined ? 0 : Number(fraction.slice(0, 3).padEnd(3, '0')),
    offset,
  });
}

function readMail(match: RegExpExecArray): DateReading {
  const [, weekday, dayText, monthName, yearText, hourText, minuteText, secondText, zone] = match;
  const month = MONTHS.indexOf(monthName!.toLowerCase()) + 1;
  if (month === 0) return { refused: 'form' };
  if (weekday !== undefined && !WEEKDAYS.includes(weekday.toLowerCase())) {
    return { refused: 'form' };
  }
  const offset = offsetMinutes(zone!);
  if (offset === null) return { refused: 'zone' };
  const year = Number(yearText);
  const day = Number(dayText);
  const reading = timeOf({
    year,
    month,
    day,
    hour: Number(hourText),
    minute: Number(minuteText),
    second: Number(secondText ?? 0),
    millisecond: 0,
    offset,
  });
  if ('refused' in reading || weekday === undefined) return reading;
  // The day of the week is that of the date as written, before its offset.
  const named = new Date(0);
  named.setUTCFullYear(year, month - 1, day);
  return WEEKDAYS[named.getUTCDay()] === weekday.toLowerCase() ? reading : { refused: 'weekday' };
}

/** The time a date text of an alert names, or why it names none. */
export function readDateText(text: string): DateReading {
  const iso = ISO_TEXT.exec(text);
  if (iso) return readIso(iso);
  const mail = MAIL_TEXT.exec(text);
  if (mail) return readMail(mail);
  return { refused: 'form' };
}

/**
 * The time, in milliseconds since the epoch, that a date text of an alert names; null for a text
 * outside the accepted forms or naming no real date (30 February, 25:00, a second 60).
 */
export function parseDateText(text: string): number | null {
  const reading = readDateText(text);
  return 'time' in reading ? reading.time : null;
}
