import { describe, expect, it } from 'vitest';
import { fakeFetch, type FetchAnswer } from '../../testing/web/fakeFetch';
import { memoryStore } from '../../testing/web/stores';
import { keepLogo, keptLogo } from './logo';

const SRC = 'https://epinal.example/logo.svg';
const SVG = '<svg xmlns="http://www.w3.org/2000/svg" width="1" height="1"/>';
const SVG_DATA = `data:image/svg+xml;base64,${btoa(SVG)}`;

function image(body: BodyInit | null, type: string | null, headers: Record<string, string> = {}) {
  return new Response(body, {
    headers: type === null ? headers : { 'Content-Type': type, ...headers },
  });
}

/** A body that sends `size` bytes in parts, and says nothing of its length beforehand. */
function streamOf(size: number): ReadableStream<Uint8Array> {
  let left = size;
  return new ReadableStream({
    pull(controller) {
      if (left <= 0) return controller.close();
      const part = Math.min(left, 16 * 1024);
      left -= part;
      controller.enqueue(new Uint8Array(part).fill(65));
    },
  });
}

async function kept(answer: FetchAnswer): Promise<string | null> {
  const store = memoryStore();
  const web = fakeFetch({ answers: [[SRC, answer]] });
  await keepLogo(web.fetchFn, store, 'epinal', SRC);
  expect(web.calls).toEqual([{ url: SRC, init: { credentials: 'omit' } }]);
  return keptLogo(store, 'epinal', SRC);
}

describe('the kept logo', () => {
  it.each<[string, () => FetchAnswer, string | null]>([
    ['an SVG image', () => image(SVG, 'image/svg+xml; charset=utf-8'), SVG_DATA],
    ['a PNG of exactly 64 KiB', () => image(streamOf(65_536), 'IMAGE/PNG'), 'data:image/png;'],
    ['a PNG past 64 KiB, its length unsaid', () => image(streamOf(65_537), 'image/png'), null],
    [
      'a PNG that says it is past 64 KiB',
      () => image(SVG, 'image/png', { 'Content-Length': '70000' }),
      null,
    ],
    ['a page', () => image('<script>alert(1)</script>', 'text/html'), null],
    ['an image without a type', () => image(SVG, null), null],
    ['a type no web view draws', () => image(SVG, 'image/x-unknown'), null],
    ['an empty image', () => image('', 'image/png'), null],
    [
      'a 404 with an image',
      () => new Response(SVG, { status: 404, headers: { 'Content-Type': 'image/svg+xml' } }),
      null,
    ],
    ['no network', () => 'offline', null],
  ])('keeps %s as a data address, or nothing', async (_, answer, data) => {
    const result = await kept(answer());
    if (data === null || data === SVG_DATA) expect(result).toBe(data);
    else expect(result?.startsWith(data)).toBe(true);
  });

  it('is used only for the address it came from, and only as an image', async () => {
    const store = memoryStore({
      'civora.logo.epinal': JSON.stringify({ src: SRC, data: SVG_DATA }),
      'civora.logo.nancy': JSON.stringify({ src: SRC, data: 'data:text/html;base64,PHA+' }),
      'civora.logo.golbey': '{',
    });
    expect(keptLogo(store, 'epinal', SRC)).toBe(SVG_DATA);
    expect(keptLogo(store, 'epinal', 'https://epinal.example/nouveau-logo.svg')).toBeNull();
    expect(keptLogo(store, 'epinal', null)).toBeNull();
    expect(keptLogo(store, 'nancy', SRC)).toBeNull();
    expect(keptLogo(store, 'golbey', SRC)).toBeNull();
    expect(keptLogo(store, 'metz', SRC)).toBeNull();
  });

  it('leaves the copy kept earlier when the logo cannot be read again', async () => {
    const before = JSON.stringify({ src: SRC, data: SVG_DATA });
    const store = memoryStore({ 'civora.logo.epinal': before });
    await keepLogo(fakeFetch().fetchFn, store, 'epinal', SRC);
    expect(store.data.get('civora.logo.epinal')).toBe(before);
  });
});
