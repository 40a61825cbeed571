// JSON text read in steps, for the page's own thread when no worker can read a registry of
// several megabytes for it: `JSON.parse` would hold the thread for the whole text at once. The
// value and the errors are those of `JSON.parse`: strings with escapes, and every number, are
// handed to it one at a time, so that only the structure is read here.
import type { Steps } from '@civora/documents';

// Values read between two steps.
const VALUES_PER_STEP = 1024;
const NUMBER = /-?(?:0|[1-9][0-9]*)(?:\.[0-9]+)?(?:[eE][+-]?[0-9]+)?/y;

type Container = { list: unknown[] } | { object: Record<string, unknown>; key: string };

/** Sets a member as `JSON.parse` does: `__proto__` too is an own member, not the prototype. */
function setMember(object: Record<string, unknown>, key: string, value: unknown): void {
  if (key === '__proto__') {
    Object.defineProperty(object, key, {
      value,
      writable: true,
      enumerable: true,
      configurable: true,
    });
  } else {
    object[key] = value;
  }
}

export function* parseJsonSteps(text: string): Steps<unknown> {
  let at = 0;
  const fail = (): never => {
    throw new SyntaxError(`Unexpected character in JSON at position ${at}`);
  };
  const skipSpace = (): void => {
    for (; at < text.length; at++) {
      const c = text.charCodeAt(at);
      if (c !== 0x20 && c !== 0x0a && c !== 0x0d && c !== 0x09) return;
    }
  };
  const expect = (c: string): void => {
    if (text[at] !== c) fail();
    at++;
  };
  const readString = (): string => {
    const start = at;
    at++;
    let escaped = false;
    for (;;) {
      if (at >= text.length) fail();
      const c = text.charCodeAt(at);
      if (c === 0x22) break;
      if (c < 0x20) fail();
      if (c === 0x5c) {
        escaped = true;
        at++;
      }
      at++;
    }
    at++;
    return escaped ? (JSON.parse(text.slice(start, at)) as string) : text.slice(start + 1, at - 1);
  };
  /** A key and its colon, with the space around them. */
  const readKey = (): string => {
    skipSpace();
    if (text[at] !== '"') fail();
    const key = readString();
    skipSpace();
    expect(':');
    skipSpace();
    return key;
  };

  const open: Container[] = [];
  let read = 0;
  skipSpace();
  for (;;) {
    if (++read % VALUES_PER_STEP === 0) yield;
    // One value starts at `at`: a container opens, or a leaf is read whole.
    let value: unknown;
    const c = text[at];
    if (c === '[') {
      at++;
      skipSpace();
      if (text[at] !== ']') {
        open.push({ list: [] });
        continue;
      }
      at++;
      value = [];
    } else if (c === '{') {
      at++;
      skipSpace();
      if (text[at] !== '}') {
        open.push({ object: {}, key: readKey() });
        continue;
      }
      at++;
      value = {};
    } else if (c === '"') {
      value = readString();
    } else if (text.startsWith('true', at)) {
      at += 4;
      value = true;
    } else if (text.startsWith('false', at)) {
      at += 5;
      value = false;
    } else if (text.startsWith('null', at)) {
      at += 4;
      value = null;
    } else {
      NUMBER.lastIndex = at;
      const number = NUMBER.exec(text) ?? fail();
      at = NUMBER.lastIndex;
      value = JSON.parse(number[0]);
    }
    // The value goes into the container it belongs to; each container that this closes goes
    // into its own in turn.
    for (;;) {
      skipSpace();
      const into = open.at(-1);
      if (into === undefined) {
        if (at !== text.length) fail();
        return value;
      }
      const next = text[at++];
      if ('list' in into) {
        into.list.push(value);
        if (next === ',') break;
        if (next !== ']') fail();
        value = into.list;
      } else {
        setMember(into.object, into.key, value);
        if (next === ',') {
          into.key = readKey();
          break;
        }
        if (next !== '}') fail();
        value = into.object;
      }
      open.pop();
    }
    skipSpace();
  }
}
