// @vitest-environment node
import { spawnSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import ts from 'typescript';
import { describe, expect, it } from 'vitest';
import { normaliseAlerts } from './alerts.ts';
import { formatDate } from './dateFormat.ts';
import { parseDateText, readDateText } from './dateText.ts';

// The desktop host's engine, JavaScriptCore, reached through its GObject bindings.
const PYTHON = '/usr/bin/python3';
const JSC_SCRIPT = `
import gi, json, sys
gi.require_version('JavaScriptCore', '4.1')
from gi.repository import JavaScriptCore
source, texts = json.load(sys.stdin)
context = JavaScriptCore.Context()
context.evaluate('var exports = {};' + source, -1)
call = 'JSON.stringify([%s.map(function (t) { return exports.parseDateText(t); }), %s.map(function (t) { var time = Date.parse(t); return isNaN(time) ? null : time; })])'
print(context.evaluate(call % (json.dumps(texts), json.dumps(texts)), -1).to_string())
`;
const hasJavaScriptCore =
  spawnSync(PYTHON, ['-c', "import gi; gi.require_version('JavaScriptCore', '4.1')"]).status === 0;

/**
 * What the rule gives for each text when the desktop host's engine runs it, and what that
 * engine's own parser reads.
 */
function inJavaScriptCore(texts: string[]): { rule: unknown[]; engine: unknown[] } {
  const source = ts.transpileModule(
    readFileSync(join(import.meta.dirname, 'dateText.ts'), 'utf8'),
    {
      compilerOptions: { module: ts.ModuleKind.CommonJS, target: ts.ScriptTarget.ES2020 },
    },
  ).outputText;
  const answer = spawnSync(PYTHON, ['-c', JSC_SCRIPT], {
    input: JSON.stringify([source, texts]),
    encoding: 'utf8',
  });
  if (answer.status !== 0) throw new Error(answer.stderr);
  const [rule, engine] = JSON.parse(answer.stdout) as [unknown[], unknown[]];
  return { rule, engine };
}

const utc = (text: string) => new Date(text).getTime();
const local = (...parts: [number, number, number, number, number, number?, number?]) =>
  new Date(...parts).getTime();

// Each text with the time it names, or null when the page drops an alert dated so. The refused
// texts that one engine or the other reads anyway are the point of the table.
const TABLE: [string, number | null][] = [
  ['2026-12-13T18:00:00+01:00', utc('2026-12-13T17:00:00Z')],
  ['2026-12-13T18:00:00-03:30', utc('2026-12-13T21:30:00Z')],
  ['2026-12-13T18:00:00Z', utc('2026-12-13T18:00:00Z')],
  ['2026-12-13T18:00Z', utc('2026-12-13T18:00:00Z')],
  ['2026-12-13T18:00:00.5Z', utc('2026-12-13T18:00:00.500Z')],
  ['2026-12-13T18:00:00.123456+01:00', utc('2026-12-13T17:00:00.123Z')],
  ['2026-12-13t18:00:00z', utc('2026-12-13T18:00:00Z')],
  ['2026-12-13 18:00:00+01:00', utc('2026-12-13T17:00:00Z')],
  ['2026-12-13', utc('2026-12-13T00:00:00Z')],
  ['2026-12', utc('2026-12-01T00:00:00Z')],
  ['2026', utc('2026-01-01T00:00:00Z')],
  ['+002026-12-13T10:00Z', utc('2026-12-13T10:00:00Z')],
  ['2026-12-13T24:00Z', utc('2026-12-14T00:00:00Z')],
  ['2028-02-29', utc('2028-02-29T00:00:00Z')],
  // Without a zone a time is the reader's local time; a date alone is UTC.
  ['2026-12-13T18:00', local(2026, 11, 13, 18, 0)],
  ['2026-12-13T18:00:30.25', local(2026, 11, 13, 18, 0, 30, 250)],
  ['0099-01-01T10:00:00Z', utc('0099-01-01T10:00:00Z')],
  // The offset without its colon, as PHP's DATE_ISO8601 and strftime's %z write it.
  ['2026-12-13T18:00:00+0100', utc('2026-12-13T17:00:00Z')],
  ['2026-12-13T18:00-0330', utc('2026-12-13T21:30:00Z')],
  ['2026-12-13 18:00:00.5+0100', utc('2026-12-13T17:00:00.500Z')],
  // The date of e-mail and HTTP, as PHP's date('r') writes it.
  ['Sun, 13 Dec 2026 18:00:00 +0100', utc('2026-12-13T17:00:00Z')],
  ['Thu, 3 Dec 2026 08:05:09 -0000', utc('2026-12-03T08:05:09Z')],
  ['13 Dec 2026 18:00 -0330', utc('2026-12-13T21:30:00Z')],
  ['Sun, 13 Dec 2026 18:00:00 GMT', utc('2026-12-13T18:00:00Z')],
  ['sun, 13 dec 2026 18:00:00 ut', utc('2026-12-13T18:00:00Z')],
  ['Tue, 29 Feb 2028 23:59:59 +0100', utc('2028-02-29T22:59:59Z')],
  ['2026-12-13 18:00:00 +0100', null],
  ['2026-12-13T18:00:00+01', null],
  ['2026-12-13Z', null],
  ['2027-02-30', null],
  ['2027-02-29', null],
  ['2026-04-31T10:00Z', null],
  ['2026-13-01', null],
  ['2026-12-00', null],
  ['2026-12-13T23:59:60Z', null],
  ['2026-12-13T24:00:01Z', null],
  ['2026-12-13T18:60Z', null],
  ['2026-12-13T18:00+24:00', null],
  ['2026-12-13T18:00:00+0160', null],
  ['2026-12-13T18:00:00.Z', null],
  ['2026-12-13T18:00:00,5Z', null],
  ['-000000-01-01', null],
  ['+275760-09-13T00:00:00.001Z', null],
  ['01/12/2027', null],
  ['Mon, 13 Dec 2026 18:00:00 +0100', null],
  ['Tue, 31 Feb 2026 18:00:00 +0100', null],
  ['Sun, 13 Dec 2026 25:00:00 +0100', null],
  ['Sun, 13 Dec 2026 18:00:60 +0100', null],
  ['Sun, 13 Dec 2026 18:00:00 +2400', null],
  ['Sun, 13 Dec 2026 18:00:00 Z', null],
  ['Sun, 13 Dec 2026 18:00:00', null],
  ['Sun, 13 Dec 2026 18:00:00 +01:00', null],
  ['Sun, 13 Dec 2026 18:00:00 EST', null],
  ['Sun, 13 Dec 2026 18:00:00 +0100 (CET)', null],
  ['Sun, 13 Dec 26 18:00:00 +0100', null],
  ['Sunday, 13 December 2026 18:00:00 +0100', null],
  ['Sun,13 Dec 2026 18:00:00 +0100', null],
  ['1797184800000', null],
  [' 2026-12-13', null],
  ['', null],
];

describe('the date rule of alerts', () => {
  it.each(TABLE)('reads %j as %s', (text, time) => {
    expect(parseDateText(text)).toBe(time);
  });

  it('keeps an alert exactly when its dates follow the rule, and shows them as read', () => {
    const alert = { id: 1, title: 'Orage', text: '', level: 'urgent' };
    for (const [text, time] of TABLE) {
      const kept = normaliseAlerts({ items: [{ ...alert, start: text, end: text }] });
      expect(kept.length, text).toBe(time === null ? 0 : 1);
      expect(formatDate(text), text).toBe(time === null ? '' : formatDate(time));
    }
  });

  it.each([
    ['13/12/2026', 'form'],
    ['Dim, 13 Déc 2026 18:00:00 +0100', 'form'],
    ['2027-02-30', 'day'],
    ['Tue, 31 Feb 2026 18:00:00 +0100', 'day'],
    ['2026-12-13T25:00Z', 'time'],
    ['Sun, 13 Dec 2026 18:00:60 +0100', 'time'],
    ['2026-12-13T18:00+24:00', 'zone'],
    ['Sun, 13 Dec 2026 18:00:00 +0160', 'zone'],
    ['Mon, 13 Dec 2026 18:00:00 +0100', 'weekday'],
    ['+275760-09-13T00:00:00.001Z', 'range'],
  ])('says why %j names no date: %s', (text, refused) => {
    expect(readDateText(text)).toEqual({ refused });
  });

  it.skipIf(!hasJavaScriptCore)("reads every text the same in the desktop host's engine", () => {
    expect(inJavaScriptCore(TABLE.map(([text]) => text)).rule).toEqual(
      TABLE.map(([, time]) => time),
    );
  });

  // The forms beside JavaScript's own that the rule takes, as tools write them: both engines'
  // parsers read them, and read them as the rule does, so no reader of them disagrees.
  const TOOLS_FORMS = TABLE.filter(
    ([text, time]) => time !== null && (/[+-]\d{4}$/.test(text) || /[A-Za-z]{3} \d{4}/.test(text)),
  );

  it('reads the forms tools write as the engine of Chromium and Node reads them', () => {
    expect(TOOLS_FORMS.length).toBeGreaterThan(5);
    for (const [text, time] of TOOLS_FORMS) expect(Date.parse(text), text).toBe(time);
  });

  it.skipIf(!hasJavaScriptCore)(
    'reads the forms tools write as the desktop host’s engine reads them',
    () => {
      expect(inJavaScriptCore(TOOLS_FORMS.map(([text]) => text)).engine).toEqual(
        TOOLS_FORMS.map(([, time]) => time),
      );
    },
  );
});
