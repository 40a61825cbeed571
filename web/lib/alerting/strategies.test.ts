import { afterEach, describe, expect, it, vi } from 'vitest';
import { normaliseManifest } from '../tenant';
import { strategyFor } from './strategies';
import { DesktopPolling } from './desktopPolling';

afterEach(() => {
  vi.unstubAllGlobals();
  localStorage.clear();
});

describe('strategyFor', () => {
  it('inside the desktop host polls through the page fetch, the host bridge and the page store', async () => {
    const invoked: string[] = [];
    vi.stubGlobal('__CIVORA_BRIDGE__', {
      invoke: async (command: string) => (invoked.push(command), true),
    });
    const fetched: string[] = [];
    vi.stubGlobal('fetch', async (input: RequestInfo | URL) => {
      fetched.push(String(input));
      return { ok: true, json: async () => ({ items: [] }) } as Response;
    });
    const strategy = strategyFor('desktop');
    expect(strategy).toBeInstanceOf(DesktopPolling);
    const site = 'https://epinal.example/';
    await strategy!.start(
      {
        slug: 'epinal',
        name: 'Épinal',
        type: 'commune',
        epci: null,
        site,
        portal: null,
        logo: null,
      },
      normaliseManifest({ name: 'Épinal', site_url: site }),
    );
    expect(invoked).toEqual(['plugin:notification|is_permission_granted']);
    expect(fetched).toEqual(['https://epinal.example/app/alerts.json']);
    expect(JSON.parse(localStorage.getItem('civora.watched')!)).toEqual({
      epinal: { site, name: 'Épinal', seen: [] },
    });
  });

  it.each(['desktop', 'android', 'ios', 'browser'] as const)(
    'gives %s no strategy without a delivery it can use',
    (platform) => {
      expect(window.__CIVORA_BRIDGE__).toBeUndefined();
      expect(strategyFor(platform)).toBeNull();
    },
  );
});
