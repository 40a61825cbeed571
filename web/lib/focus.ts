import { tick } from 'svelte';

/** After the pending screen update, focuses the first visible heading and scrolls to the top. */
export async function focusHeading(): Promise<void> {
  await tick();
  const heading = [...document.querySelectorAll('h1')].find((h) => !h.closest('[hidden]'));
  heading?.focus();
  window.scrollTo(0, 0);
}
