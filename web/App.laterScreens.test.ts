// The information pages and the site frame come in code of their own, fetched when first needed:
// held back here, to see what the page shows and where the focus goes until it arrives.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { render, screen, waitFor } from '@testing-library/svelte';
import App from './App.svelte';
import { REGISTRY_URL } from './lib/registry/url';
import { tenantEntry } from '../testing/web/builders';
import { fakeFetch, jsonResponse } from '../testing/web/fakeFetch';

const arrival = vi.hoisted(() => {
  let release!: () => void;
  const released = new Promise<void>((resolve) => (release = resolve));
  return { asked: 0, released, release };
});
vi.mock('./screens/laterScreens', async (importOriginal) => {
  arrival.asked += 1;
  await arrival.released;
  return importOriginal();
});

const EPINAL = tenantEntry('epinal', { name: 'Épinal' });

beforeEach(() => {
  localStorage.clear();
  localStorage.setItem('civora.registry', JSON.stringify([EPINAL]));
  localStorage.setItem(
    'civora.following',
    JSON.stringify({ followed: ['epinal'], current: 'epinal', declined: [] }),
  );
  history.replaceState(null, '', '/');
  vi.spyOn(window, 'scrollTo').mockImplementation(() => {});
  const { fetchFn } = fakeFetch({
    answers: [
      [REGISTRY_URL, jsonResponse([EPINAL])],
      [
        `${EPINAL.site}app/manifest.json`,
        jsonResponse({
          name: 'Épinal',
          site_url: EPINAL.site,
          sections: ['practical_info'],
          contact: { phone: '03 29 68 50 00' },
        }),
      ],
    ],
  });
  vi.stubGlobal('fetch', fetchFn);
});
afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe('screens whose code comes when first needed', () => {
  it('are not fetched for the home screen; an information page shows nothing else meanwhile, and takes the focus once drawn', async () => {
    render(App, { alerting: null });
    await screen.findByRole('heading', { name: 'Épinal', level: 1 });
    const tab = await screen.findByRole('link', { name: 'Infos' });
    expect(arrival.asked).toBe(0);

    tab.focus();
    location.hash = '#/infos-pratiques';
    await waitFor(() => expect(arrival.asked).toBe(1));
    await waitFor(() => expect(tab).toHaveAttribute('aria-current', 'page'));
    // Neither the home screen left behind nor any other screen's heading.
    expect(screen.queryByRole('heading', { level: 1 })).toBeNull();
    expect(document.querySelector('main')!.children).toHaveLength(0);

    arrival.release();
    const heading = await screen.findByRole('heading', { name: 'Infos pratiques' });
    await waitFor(() => expect(heading).toHaveFocus());
    expect(screen.getByRole('link', { name: /Téléphone/ })).toHaveAttribute(
      'href',
      'tel:0329685000',
    );

    // From then on the site frame comes at once, its heading focused as for any screen.
    location.hash = '#/site';
    const site = await screen.findByRole('heading', { name: 'Site de Épinal' });
    await waitFor(() => expect(site).toHaveFocus());
    expect(document.querySelector('iframe.site-frame')).toHaveAttribute('src', EPINAL.site);
    expect(arrival.asked).toBe(1);
  });
});
