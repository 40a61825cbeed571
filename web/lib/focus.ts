import { tick } from 'svelte';

// Where the focus was when a heading was asked for and none was drawn yet: the screen's code was
// still on its way. Null when no such request waits.
let awaitedFrom: Element | null = null;

/** After the pending screen update, focuses the first visible heading and scrolls to the top. */
export async function focusHeading(): Promise<void> {
  await tick();
  const heading = [...document.querySelectorAll('h1')].find((h) => !h.closest('[hidden]'));
  awaitedFrom = heading === undefined ? document.activeElement : null;
  heading?.focus();
  window.scrollTo(0, 0);
}

/**
 * For screens whose code arrives a moment after their route: once they are drawn, their heading
 * takes the focus that was asked for meanwhile, as it would have at once, unless the user has
 * moved the focus since.
 */
export async function focusLateHeading(): Promise<void> {
  const from = awaitedFrom;
  if (from === null) return;
  await tick();
  // A control that left the document meanwhile dropped the focus to the body: not a user's move.
  const active = document.activeElement;
  const moved = active !== null && active !== from && active !== document.body;
  if (awaitedFrom === from && !moved) await focusHeading();
}

/**
 * After the pending screen update, gives the focus a place again when an action took it away:
 * a control that leaves the document or turns disabled drops the focus to the body, where the
 * keyboard loses its place and assistive technology says nothing. The focus goes back to
 * `control` when it is still there and enabled, else to the screen's heading; a focus that
 * went elsewhere meanwhile stays where it is.
 */
export async function keepFocus(control: HTMLElement): Promise<void> {
  await tick();
  const active = document.activeElement;
  if (active !== null && active !== document.body) return;
  if (control.isConnected && !control.matches(':disabled')) control.focus();
  else await focusHeading();
}
