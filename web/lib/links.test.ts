import { describe, expect, it } from 'vitest';
import { interceptLinks, resolveExternalLink } from './links';

describe('resolveExternalLink', () => {
  const origin = 'https://civora.localhost';
  it.each([
    ['https://epinal.example/page', 'https://epinal.example/page'],
    ['http://epinal.example', 'http://epinal.example/'],
    ['HTTPS://EPINAL.example', 'https://epinal.example/'],
    ['#/site', null],
    ['/assets/x.js', null],
    ['https://civora.localhost/other', null],
    ['mailto:mairie@epinal.example', null],
    ['tel:+33329685000', null],
    ['https://[bad', null],
  ])('%s → %s', (href, expected) => {
    expect(resolveExternalLink(href, origin)).toBe(expected);
  });
});

describe('interceptLinks', () => {
  const opened: string[] = [];
  interceptLinks((url) => opened.push(url));
  document.body.innerHTML = `
    <a id="out" href="https://epinal.example/"><span id="inner">Épinal</span></a>
    <a id="local" href="#/site">Site</a>`;

  function click(id: string, init: MouseEventInit = {}, prevent = false): boolean {
    const target = document.getElementById(id)!;
    if (prevent) target.addEventListener('click', (e) => e.preventDefault(), { once: true });
    const event = new MouseEvent('click', { bubbles: true, cancelable: true, ...init });
    target.dispatchEvent(event);
    return event.defaultPrevented;
  }

  it.each<[string, string, MouseEventInit, boolean, boolean]>([
    ['a plain click inside an external link', 'inner', {}, false, true],
    ['a middle click', 'out', { button: 1 }, false, false],
    ['a Ctrl-click', 'out', { ctrlKey: true }, false, false],
    ['a Shift-click', 'out', { shiftKey: true }, false, false],
    ['a Meta-click', 'out', { metaKey: true }, false, false],
    ['an Alt-click', 'out', { altKey: true }, false, false],
    ['a click already prevented', 'out', {}, true, false],
    ['a fragment link', 'local', {}, false, false],
  ])('%s: opened=%s', (_, id, init, prevent, expectOpened) => {
    opened.length = 0;
    const prevented = click(id, init, prevent);
    expect(opened).toEqual(expectOpened ? ['https://epinal.example/'] : []);
    expect(prevented).toBe(expectOpened || prevent);
  });
});
