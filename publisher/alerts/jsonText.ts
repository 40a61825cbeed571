// Finds where the alerts of an alerts document lie in its text, so that one alert can be added
// or removed while every other byte of the document stays as the author wrote it.

export interface Span {
  start: number;
  end: number;
}

export interface ItemsLayout {
  /** The list itself, from `[` to just after `]`. */
  list: Span;
  elements: Span[];
}

const SPACE = /[ \t\n\r]/;

function skipSpace(text: string, at: number): number {
  while (at < text.length && SPACE.test(text[at]!)) at += 1;
  return at;
}

function skipString(text: string, at: number): number {
  for (let index = at + 1; index < text.length; index += 1) {
    if (text[index] === '\\') index += 1;
    else if (text[index] === '"') return index + 1;
  }
  throw new SyntaxError('unterminated string');
}

/** The end of the value starting at `at`; `onElement` hears the spans of a list's elements. */
function skipValue(text: string, at: number, onElement?: (span: Span) => void): number {
  const first = text[at];
  if (first === '"') return skipString(text, at);
  if (first === '{' || first === '[') {
    const close = first === '{' ? '}' : ']';
    let index = skipSpace(text, at + 1);
    while (text[index] !== close) {
      if (first === '{') {
        index = skipSpace(text, skipString(text, index));
        index = skipSpace(text, index + 1); // past the colon
      }
      const end = skipValue(text, index);
      onElement?.({ start: index, end });
      index = skipSpace(text, end);
      if (text[index] === ',') index = skipSpace(text, index + 1);
    }
    return index + 1;
  }
  let index = at;
  while (index < text.length && !/[\s,\]}]/.test(text[index]!)) index += 1;
  return index;
}

/**
 * The layout of the `items` list of a document that JSON.parse accepts; null when its top is
 * not an object or has no `items` list. When a key repeats, the last one counts, as in
 * JSON.parse.
 */
export function itemsLayout(text: string): ItemsLayout | null {
  let index = skipSpace(text, 0);
  if (text[index] !== '{') return null;
  let layout: ItemsLayout | null = null;
  index = skipSpace(text, index + 1);
  while (text[index] !== '}') {
    const keyEnd = skipString(text, index);
    const key = JSON.parse(text.slice(index, keyEnd)) as string;
    index = skipSpace(text, skipSpace(text, keyEnd) + 1);
    const elements: Span[] = [];
    const end = skipValue(text, index, (span) => elements.push(span));
    if (key === 'items')
      layout = text[index] === '[' ? { list: { start: index, end }, elements } : null;
    index = skipSpace(text, end);
    if (text[index] === ',') index = skipSpace(text, index + 1);
  }
  return layout;
}

function indentOfLine(text: string, at: number): string {
  const lineStart = text.lastIndexOf('\n', at - 1) + 1;
  return /^[ \t]*/.exec(text.slice(lineStart))![0];
}

/** The text with `value` as the first element of the list, laid out like its neighbours. */
export function insertFirst(text: string, layout: ItemsLayout, value: unknown): string {
  const [first] = layout.elements;
  const compact = !text.includes('\n');
  if (first) {
    const before = text.slice(text.lastIndexOf('\n', first.start - 1) + 1, first.start);
    const ownLine = !compact && /^[ \t]*$/.test(before);
    const indent = ownLine ? before : '';
    const written = ownLine ? indented(value, indent) : JSON.stringify(value);
    return `${text.slice(0, first.start)}${written},${ownLine ? `\n${indent}` : ' '}${text.slice(first.start)}`;
  }
  const { start, end } = layout.list;
  if (compact) return `${text.slice(0, start)}[${JSON.stringify(value)}]${text.slice(end)}`;
  const outer = indentOfLine(text, start);
  const inner = `${outer}  `;
  return `${text.slice(0, start)}[\n${inner}${indented(value, inner)}\n${outer}]${text.slice(end)}`;
}

function indented(value: unknown, indent: string): string {
  return JSON.stringify(value, null, 2).replaceAll('\n', `\n${indent}`);
}

/** The text without the list's element at `position`, and without its separator. */
export function removeElement(text: string, layout: ItemsLayout, position: number): string {
  const { elements, list } = layout;
  const element = elements[position]!;
  const next = elements[position + 1];
  const previous = elements[position - 1];
  if (next) return text.slice(0, element.start) + text.slice(next.start);
  if (previous) return text.slice(0, previous.end) + text.slice(element.end);
  return `${text.slice(0, list.start)}[]${text.slice(list.end)}`;
}
