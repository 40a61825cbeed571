import { describe, expect, it, vi } from 'vitest';
import { fireEvent, render } from '@testing-library/svelte';
import SiteFrame from './SiteFrame.svelte';
import type { Alert } from '@civora/documents';
import { alert } from '../../testing/web/builders';

const SITE = 'https://www.saint-die.example/';
const ORIGIN = 'https://www.saint-die.example';
const PAGE = 'https://www.saint-die.example/mairie';
const SANDBOX =
  'allow-scripts allow-same-origin allow-forms allow-popups allow-popups-to-escape-sandbox allow-downloads';

function show({
  request = { slug: 'saint-die', url: PAGE, n: 1 },
  hidden = false,
  alerts = [] as Alert[],
} = {}) {
  const ondismiss = vi.fn();
  const onpage = vi.fn();
  const view = render(SiteFrame, {
    name: 'Saint-Dié',
    site: SITE,
    request,
    hidden,
    alerts,
    ondismiss,
    onpage,
  });
  const root = view.container.firstElementChild as HTMLElement;
  const iframe = root.querySelector('iframe')!;
  const status = () => root.querySelector('p.frame-status');
  return { ...view, root, iframe, status, ondismiss, onpage };
}

/** Counts every write of the frame's `src`, including a write of the same value. */
function watchSrc(iframe: HTMLIFrameElement) {
  let count = 0;
  const observer = new MutationObserver((records) => (count += records.length));
  observer.observe(iframe, { attributeFilter: ['src'] });
  return () => count + observer.takeRecords().length;
}

describe('SiteFrame', () => {
  it('frames the site in a sandbox under a loading text until it loads', async () => {
    const { root, iframe, status } = show();
    expect(root).toHaveAttribute('class', 'site');
    expect(root).not.toHaveAttribute('hidden');
    const heading = root.querySelector('h1')!;
    expect(heading.textContent).toBe('Site de Saint-Dié');
    expect(heading).toHaveAttribute('class', 'visually-hidden');
    expect(heading).toHaveAttribute('tabindex', '-1');
    expect(root.querySelector('.alerts-section')).toBeNull();

    expect(iframe.parentElement).toHaveAttribute('class', 'frame');
    expect(iframe).toHaveAttribute('class', 'site-frame');
    expect(iframe).toHaveAttribute('sandbox', SANDBOX);
    expect(iframe).toHaveAttribute('title', 'Site de Saint-Dié');
    expect(iframe).toHaveAttribute('src', PAGE);

    expect(status()).toHaveAttribute('role', 'status');
    expect(status()!.textContent).toBe('Chargement du site\u2026');
    await fireEvent.load(iframe);
    expect(status()).toBeNull();
    // Navigation inside the site fires further loads; the text never comes back for them.
    await fireEvent.load(iframe);
    expect(status()).toBeNull();
  });

  it('shows the alerts as a compact strip, hidden with the whole frame', () => {
    const { root } = show({ hidden: true, alerts: [alert({ end: '2024-05-03T18:00' })] });
    expect(root).toHaveAttribute('hidden');
    const strip = root.querySelector('section.alerts-section')!;
    expect(strip).toHaveClass('compact');
    expect(strip.querySelector('.meta')).toBeNull();
    expect(strip.compareDocumentPosition(root.querySelector('.frame')!)).toBe(
      Node.DOCUMENT_POSITION_FOLLOWING,
    );
  });

  describe('requests', () => {
    it('loads each new request number in a frame of its own, even at the same address', async () => {
      const { root, iframe, status, rerender } = show();
      await fireEvent.load(iframe);

      await rerender({ request: { slug: 'saint-die', url: PAGE, n: 2 } });
      const [second] = root.querySelectorAll('iframe');
      expect(root.querySelectorAll('iframe')).toHaveLength(1);
      expect(second).not.toBe(iframe);
      expect(iframe.isConnected).toBe(false);
      expect(second).toHaveAttribute('class', 'site-frame');
      expect(second).toHaveAttribute('sandbox', SANDBOX);
      expect(second).toHaveAttribute('title', 'Site de Saint-Dié');
      expect(second).toHaveAttribute('src', PAGE);
      expect(status()).toHaveTextContent('Chargement du site…');

      await fireEvent.load(second!);
      expect(status()).toBeNull();
      await rerender({ request: { slug: 'saint-die', url: SITE, n: 3 } });
      expect(root.querySelector('iframe')).toHaveAttribute('src', SITE);
      expect(status()).not.toBeNull();
    });

    it('changes nothing for a request with the same number', async () => {
      const { root, iframe, status, rerender } = show();
      await fireEvent.load(iframe);
      const writes = watchSrc(iframe);
      await rerender({ request: { slug: 'saint-die', url: SITE, n: 1 } });
      await rerender({ hidden: true });
      expect(root.querySelector('iframe')).toBe(iframe);
      expect(writes()).toBe(0);
      expect(iframe).toHaveAttribute('src', PAGE);
      expect(status()).toBeNull();
    });
  });

  describe('page messages', () => {
    const data = { type: 'cv_app:page', url: PAGE };

    function post(source: Window | null, message: unknown = data, origin = ORIGIN) {
      window.dispatchEvent(new MessageEvent('message', { data: message, origin, source }));
    }

    it('reports a valid page message from its own frame only', () => {
      const { iframe, onpage } = show();
      const other = document.createElement('iframe');
      document.body.append(other);

      post(window);
      post(other.contentWindow);
      post(null);
      expect(onpage).not.toHaveBeenCalled();

      post(iframe.contentWindow);
      expect(onpage.mock.calls).toEqual([[PAGE]]);
      other.remove();
    });

    it.each([
      ['another origin', data, 'https://evil.example'],
      ['a string holding JSON', JSON.stringify(data), ORIGIN],
      ['a page of another host', { ...data, url: 'https://evil.example/' }, ORIGIN],
    ])('ignores %s from its own frame', (_, message, origin) => {
      const { iframe, onpage } = show();
      post(iframe.contentWindow, message, origin);
      expect(onpage).not.toHaveBeenCalled();
    });

    it('keeps listening while hidden and stops when the frame goes', async () => {
      const { iframe, onpage, rerender, unmount } = show();
      const source = iframe.contentWindow;
      await rerender({ hidden: true });
      post(source);
      expect(onpage).toHaveBeenCalledTimes(1);
      const removed = vi.spyOn(window, 'removeEventListener');
      unmount();
      expect(removed).toHaveBeenCalledWith('message', expect.any(Function));
      post(source);
      expect(onpage).toHaveBeenCalledTimes(1);
      removed.mockRestore();
    });
  });
});
