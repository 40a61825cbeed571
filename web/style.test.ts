import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';

// Vitest empties CSS imports, even with ?raw, so the file is read from disk.
const source = readFileSync(join(dirname(fileURLToPath(import.meta.url)), 'style.css'), 'utf8');

// Cascade order matters between rules of equal specificity, so the whole sequence is pinned.
const selectors = [
  ':root',
  '*',
  '[hidden]',
  'body',
  'img',
  '.icon',
  'h1',
  'h2',
  'h3',
  'h1:focus',
  'p',
  'a',
  ':focus-visible',
  '.visually-hidden',
  'button,.button,input',
  'button,.button',
  '.button,button.primary',
  '.button',
  'button.quiet',
  'button:active,.button:active',
  'label',
  'input[type=search]',
  '.app',
  '.app.full',
  '.appbar',
  '.appbar-inner',
  '.appbar .logo',
  '.appbar-title',
  '.icon-button',
  '.icon-button:active',
  '.appbar :focus-visible',
  '.notice',
  'main',
  'main.full',
  '.app-footer',
  '.app-footer a',
  '.tabbar',
  '.tabbar ul',
  '.tabbar li',
  '.tabbar a',
  '.tabbar .pill',
  '.tabbar a[aria-current=page]',
  '.tabbar a[aria-current=page] .pill',
  '.tabbar :focus-visible',
  '.alerts,.rows,.tiles ul,.list',
  '.alerts-section h2',
  '.alerts',
  '.alert',
  '.alert-body',
  '.dismiss',
  '.dismiss:active',
  '.alerts-section.compact',
  '.compact .alerts',
  '.compact .alert',
  '.compact .alert+.alert',
  '.compact .alert h3',
  '.compact .alert p',
  '.compact .dismiss',
  '.alert:before',
  '.alert .level',
  '.alert h3',
  '.alert p:last-child',
  '.alert-urgent',
  '.alert-important',
  '.alert-information',
  '.tiles ul',
  '.tiles a,.tiles .tile',
  '.tiles .tile',
  '.tiles a:active,.tiles .tile:active,.choice:active',
  '.failure',
  '.tile-icon',
  '.meta,.type',
  '.pre-line',
  '.rows',
  '.rows li',
  '.rows li+li',
  '.rows .icon',
  '.rows a',
  '.site',
  '.frame',
  '.site-frame',
  '.frame-status',
  '.picker',
  '.brand',
  '.brand h1',
  '.brand p',
  '.list',
  '.list>li+li',
  '.row',
  '.choice',
  '.choice img',
  '.choice span:first-of-type',
  '.choice[aria-current=true]',
  '.tag',
  '.card',
  '.offer',
  '.offer h2',
  '.offer .button',
  '.proposal',
  '.proposal h2',
  '.actions',
];

function sheet(): CSSStyleSheet {
  const style = document.createElement('style');
  style.textContent = source;
  document.head.append(style);
  const parsed = style.sheet!;
  style.remove();
  return parsed;
}

const normalise = (selector: string) =>
  selector
    .replace(/['"]/g, '')
    .replace(/\s*([,+>~])\s*/g, '$1')
    .replace(/\s+/g, ' ')
    .trim();

describe('style sheet', () => {
  it('parses into exactly the expected style rules, in order, with no at-rules', () => {
    const rules = [...sheet().cssRules];
    for (const rule of rules) expect(rule).toBeInstanceOf(CSSStyleRule);
    expect(rules.map((rule) => normalise((rule as CSSStyleRule).selectorText))).toEqual(selectors);
    expect(source).not.toMatch(/@media/);
  });

  it('only reads custom properties that are defined', () => {
    const defined = new Set(source.match(/--[\w-]+(?=\s*:)/g));
    // Set on the shell's root element, or from outside the page for the safe-area insets.
    for (const name of ['--brand', '--on-brand']) defined.add(name);
    const external = /^--safe-area-inset-(top|bottom|left|right)$/;
    const used = [...source.matchAll(/var\(\s*(--[\w-]+)/g)].map((match) => match[1]!);
    expect(used.filter((name) => !defined.has(name) && !external.test(name))).toEqual([]);
  });

  it('keeps hidden elements hidden against class rules that set display', () => {
    const hidden = [...sheet().cssRules].find(
      (rule) => (rule as CSSStyleRule).selectorText === '[hidden]',
    ) as CSSStyleRule;
    expect(hidden.style.getPropertyValue('display')).toBe('none');
    expect(hidden.style.getPropertyPriority('display')).toBe('important');
  });
});
