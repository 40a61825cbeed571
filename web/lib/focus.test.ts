import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { focusHeading, focusLateHeading } from './focus';

/** The page as a route left it: its bars' controls, and no screen drawn yet. */
function page() {
  document.body.innerHTML = `
    <main></main>
    <nav><a href="#/infos-pratiques">Infos</a><button type="button">Autre</button></nav>`;
  return {
    tab: document.querySelector('a')!,
    other: document.querySelector('button')!,
    main: document.querySelector('main')!,
  };
}
type Page = ReturnType<typeof page>;

/** The screen whose code arrives late, drawn in `main`. */
function arrive({ main }: Page): HTMLHeadingElement {
  main.innerHTML = '<h1 tabindex="-1">Infos pratiques</h1>';
  return main.querySelector('h1')!;
}

beforeEach(() => {
  vi.spyOn(window, 'scrollTo').mockImplementation(() => {});
});
afterEach(() => {
  document.body.innerHTML = '';
  vi.restoreAllMocks();
});

describe('a heading whose screen arrives after its route', () => {
  it.each([
    ['the focus stayed where it was', (_: Page) => {}, 'heading'],
    ['the focused control left the document', ({ tab }: Page) => tab.remove(), 'heading'],
    ['the user moved the focus meanwhile', ({ other }: Page) => other.focus(), 'other'],
  ])('takes the focus asked for when %s', async (_, meanwhile, expected) => {
    const controls = page();
    controls.tab.focus();
    await focusHeading();
    expect(document.activeElement).toBe(controls.tab);
    meanwhile(controls);
    const heading = arrive(controls);
    await focusLateHeading();
    expect(document.activeElement).toBe(expected === 'heading' ? heading : controls.other);
  });

  it('leaves the focus alone when the heading was there when asked for', async () => {
    const controls = page();
    const heading = arrive(controls);
    await focusHeading();
    expect(document.activeElement).toBe(heading);
    controls.other.focus();
    await focusLateHeading();
    expect(document.activeElement).toBe(controls.other);
  });

  it('answers one request once', async () => {
    const controls = page();
    controls.tab.focus();
    await focusHeading();
    const heading = arrive(controls);
    await focusLateHeading();
    expect(document.activeElement).toBe(heading);
    controls.tab.focus();
    await focusLateHeading();
    expect(document.activeElement).toBe(controls.tab);
  });
});
