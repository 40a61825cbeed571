import { describe, expect, it } from 'vitest';
import { appContext, FAKE_DESKTOP_HOST, invoked, useBrowser, REGISTRY_URL } from './harness';
import { EPINAL, publish, REGISTRY, seed } from './fixtures';

const browser = useBrowser();

async function onDemarches(initScript?: string) {
  const app = await appContext(browser(), undefined, initScript ? { initScript } : {});
  app.web.json(REGISTRY_URL, REGISTRY);
  publish(app.web, EPINAL);
  app.web.set('https://epinal.example/portail', { body: '<h1>Portail</h1>' });
  await seed(app, {
    'civora.registry': REGISTRY,
    'civora.following': { followed: ['epinal'], current: 'epinal', declined: [] },
  });
  const page = await app.open('#/demarches');
  return { app, page, portal: page.getByRole('link', { name: /Ouvrir le portail des démarches/ }) };
}

describe('external links', () => {
  it('inside the desktop host go to the host URL opener and leave the page where it is', async () => {
    const { app, page, portal } = await onDemarches(FAKE_DESKTOP_HOST);
    await portal.click();
    await expect
      .poll(() => invoked(page))
      .toEqual([['plugin:opener|open_url', { url: 'https://epinal.example/portail' }]]);
    expect(page.url()).toBe('https://civora.localhost/#/demarches');
    expect(app.context.pages()).toHaveLength(1);
    await app.context.close();
  });

  it('in an ordinary browser open in a new window as the link says', async () => {
    const { app, page, portal } = await onDemarches();
    const popup = page.waitForEvent('popup');
    await portal.click();
    expect((await popup).url()).toBe('https://epinal.example/portail');
    expect(page.url()).toBe('https://civora.localhost/#/demarches');
    await app.context.close();
  });
});
