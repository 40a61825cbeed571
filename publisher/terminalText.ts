// Texts that come from documents or from other servers, printed to a terminal. There a control
// character is an order (move the cursor, clear the screen, rename the window, hide what
// follows), and a bidirectional override or isolate reorders the rest of the line: each is shown
// as its escape instead, which JSON reads back as the same character.
// eslint-disable-next-line no-control-regex -- control characters are what it looks for
const UNSAFE = /[\u0000-\u001f\u007f-\u009f\u202a-\u202e\u2066-\u2069]/g;

export function terminalText(text: string): string {
  return text.replace(UNSAFE, (char) => `\\u${char.charCodeAt(0).toString(16).padStart(4, '0')}`);
}
