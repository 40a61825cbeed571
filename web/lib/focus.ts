import { tick } from 'svelte';

/** After the pending screen update, focuses the first visible heading and scrolls to the top. */
export async function focusHeading(): Promise<void> {
  await tick();
  const heading = [...document.querySelectorAll('h1')].find((h) => !h.closest('[hidden]'));
  heading?.focus();
  window.scrollTo(0, 0);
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
