// A document's bytes as the page decodes them: fetch's json() reads UTF-8, drops one leading
// byte order mark and turns bytes that are not UTF-8 into U+FFFD. The checker reports those
// bytes; the alert writer refuses to rewrite them, since it would write the U+FFFD for good.
import { isUtf8 } from 'node:buffer';

export interface DocumentText {
  /** The text the page reads. */
  text: string;
  /** Whether the bytes begin with a UTF-8 byte order mark, which the page skips. */
  bom: boolean;
  /** The line, from 1, of the first bytes that are not UTF-8; null when every byte is. */
  badLine: number | null;
}

const BOM = [0xef, 0xbb, 0xbf];
const NEWLINE = 0x0a;

function firstBadLine(bytes: Uint8Array): number | null {
  if (isUtf8(bytes)) return null;
  // A newline byte never lies inside a UTF-8 sequence, so each line can be judged alone.
  let line = 1;
  let start = 0;
  for (;;) {
    const end = bytes.indexOf(NEWLINE, start);
    if (!isUtf8(bytes.subarray(start, end === -1 ? bytes.length : end))) return line;
    if (end === -1) return null;
    line += 1;
    start = end + 1;
  }
}

export function decodeDocument(bytes: Uint8Array): DocumentText {
  return {
    text: new TextDecoder('utf-8').decode(bytes),
    bom: BOM.every((byte, index) => bytes[index] === byte),
    badLine: firstBadLine(bytes),
  };
}

/** The sentence of the checker about a document with bytes that are not UTF-8. */
export function notUtf8Message(line: number): string {
  return (
    `octets hors UTF-8 à la ligne ${line} : l’application les affichera comme « � » ; ` +
    'enregistrez le document en UTF-8.'
  );
}
