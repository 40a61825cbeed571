// The real desktop program, driven like a user through WebKitGTK's WebDriver, reading the demo
// authorities that the publishing kit serves over real TLS on loopback, and delivering their
// alerts as desktop notifications observed on a private session bus.
import { execFile } from 'node:child_process';
import { once } from 'node:events';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:https';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { afterAll, afterEach, beforeAll, describe, expect, it, onTestFinished } from 'vitest';
import { Key } from 'webdriverio';
import {
  closeHost,
  HostDriver,
  launchProgram,
  startHost,
  waitFor,
  type Browser,
  type HostRun,
} from './hostDriver';
import { startPrivateDesktop, type PrivateDesktop } from '../../testing/desktop/privateDesktop';
import { alertCommand, copyDemo, startPublisher, type Publisher } from './publisher';

const ROOT = join(import.meta.dirname, '..', '..');
const SCREENSHOTS = join(ROOT, 'test-results', 'desktop');
const TEST_BUILD = join(ROOT, 'build', 'test', 'host', 'civora');
const RELEASE_BUILD = join(ROOT, 'build', 'test', 'host', 'civora-release');

const COMMUNE = "Saint-Aubin-d'Orsanne";
const EPCI = "Communauté de communes du Val d'Orsanne";
const MONTCLAR = 'Montclar-sur-Orsanne';
const WATER_CUT = "Coupure d'eau rue des Tanneurs";
const FLOOD_WATCH = "Vigilance crue de l'Orsanne";

let desktop: PrivateDesktop;
let sites: string;
let publisher: Publisher;
let current: HostRun | null = null;

beforeAll(async () => {
  desktop = await startPrivateDesktop();
  sites = copyDemo(desktop);
  publisher = await startPublisher(desktop, sites);
  // The page names its registry host when it is built, so it is built for this publisher.
  await promisify(execFile)(
    'bash',
    [join(ROOT, 'scripts', 'build-demo.sh'), new URL(publisher.state.registry).origin, 'test'],
    { cwd: ROOT, maxBuffer: 64 * 1024 * 1024 },
  );
}, 1_800_000);

// A journey that failed half-way leaves its program running: stop it before the next.
afterEach(async () => {
  if (!current) return;
  const run = current;
  current = null;
  await run.driver.stop();
});

afterAll(async () => {
  await publisher?.stop();
  await desktop?.close();
});

/** Starts the test build on the current profile. */
async function start(logName: string): Promise<Browser> {
  current = await startHost(desktop, TEST_BUILD, logName);
  return current.browser;
}

async function close(): Promise<void> {
  if (!current) return;
  const run = current;
  current = null;
  await closeHost(run);
}

// What the page shows, read in the page itself.

function texts(browser: Browser, selector: string): Promise<string[]> {
  return browser.execute(
    (css) => [...document.querySelectorAll(css)].map((e) => e.textContent?.trim() ?? ''),
    selector,
  );
}

const pickerChoices = (browser: Browser) =>
  texts(browser, '.picker .list .choice > span:first-of-type');
const homeAlerts = (browser: Browser) => texts(browser, '.alerts-section:not(.compact) h3');
const appTitle = async (browser: Browser) => (await texts(browser, '.appbar-title'))[0];
const heading = async (browser: Browser) =>
  (await texts(browser, 'h1:not([hidden] h1):not(.visually-hidden)'))[0];

function stored(browser: Browser, key: string): Promise<string | null> {
  return browser.execute((name) => localStorage.getItem(name), key);
}

async function storedJson(browser: Browser, key: string): Promise<unknown> {
  const text = await stored(browser, key);
  return text === null ? null : JSON.parse(text);
}

/** The first element matching `selector` whose text, read by assistive technology too, holds `text`. */
async function byText(browser: Browser, selector: string, text: string) {
  return waitFor(`${selector} « ${text} »`, async () => {
    for (const element of await browser.$$(selector)) {
      if (String(await element.getProperty('textContent')).includes(text)) return element;
    }
    return null;
  });
}

/** Clicks as a user does, once the element is in the middle of the window, clear of the bars. */
async function click(browser: Browser, selector: string, text: string): Promise<void> {
  const element = await byText(browser, selector, text);
  await browser.execute(
    (target) => (target as unknown as Element).scrollIntoView({ block: 'center' }),
    element,
  );
  try {
    await element.click();
  } catch (error) {
    throw new Error(`clicking ${selector} « ${text} »: ${String(error)}`, { cause: error });
  }
}

/** Requests of the page's web view for the app's own files, as the host logged them. */
function appRequests(log: string): string[] {
  return [...log.matchAll(/GET civora:\/\/localhost(\S*) (\d+)/g)].map((m) => `${m[1]} ${m[2]}`);
}

/** Fetches of `url` made by the page since it loaded, from its resource timing. */
function fetchesOf(browser: Browser, url: string): Promise<number> {
  return browser.execute(
    (name) => performance.getEntriesByType('resource').filter((e) => e.name === name).length,
    url,
  );
}

function sameList(actual: string[], expected: string[]): boolean {
  return JSON.stringify(actual) === JSON.stringify(expected);
}

/**
 * Goes to `hash` as a link would, and waits for the screen to settle: the app then focuses its
 * heading and scrolls to the top, which would move anything clicked earlier.
 */
async function navigate(browser: Browser, hash: string): Promise<void> {
  await browser.execute((target) => (location.hash = target), hash);
  await settled(browser, hash);
}

async function settled(browser: Browser, hash: string): Promise<void> {
  await waitFor(`the screen of ${hash}`, () =>
    browser.execute(
      (target) => location.hash === target && document.activeElement?.tagName === 'H1',
      hash,
    ),
  );
}

async function openSite(browser: Browser): Promise<void> {
  await click(browser, '.tiles a', 'Le site');
  await settled(browser, '#/site');
}

async function followCommuneWithEpci(browser: Browser): Promise<void> {
  await waitFor('the published registry', async () =>
    (await pickerChoices(browser)).includes(COMMUNE),
  );
  await click(browser, '.choice', COMMUNE);
  await waitFor('the EPCI proposal', async () =>
    (await texts(browser, '#proposal-title')).includes(`Suivre aussi ${EPCI} ?`),
  );
  await click(browser, 'button', 'Suivre aussi');
  await waitFor('the commune home screen', async () => (await appTitle(browser)) === 'Saint-Aubin');
}

/** Publishes an urgent alert of the commune, as its staff would; gives its id. */
async function publishUrgent(title: string, text: string): Promise<number> {
  const site = publisher.siteFolder('saint-aubin-d-orsanne');
  const args = ['publish', site, '--level', 'urgent', '--title', title, '--text', text];
  return ((await alertCommand(desktop, args)) as { id: number }).id;
}

async function withdraw(id: number): Promise<void> {
  await alertCommand(desktop, [
    'withdraw',
    publisher.siteFolder('saint-aubin-d-orsanne'),
    String(id),
  ]);
}

/** How often the demo build polls the watched authorities' alerts (scripts/build-demo.sh). */
const POLL_INTERVAL = 15_000;

/** What the program keeps of the user's answer about running on with its window closed. */
function keptChoice(): string {
  const file = join(desktop.root, 'config', 'fr.civora.desktop', 'background');
  return existsSync(file) ? readFileSync(file, 'utf8') : '';
}

async function shownWindows(count: number): Promise<string[]> {
  return waitFor(`${count} window(s) shown`, async () => {
    const windows = await desktop.windows();
    return windows.length === count && windows;
  });
}

/** Closes the window with Ctrl+W, waits for the question and answers it with `keys`. */
async function answerOnClose(...keys: string[]): Promise<void> {
  const [window] = await shownWindows(1);
  await desktop.press(window!, 'ctrl+w');
  const [dialog] = await waitFor('the question', async () => {
    const dialogs = await desktop.dialogs();
    return dialogs.length > 0 && dialogs;
  });
  await desktop.press(dialog!, ...keys);
}

/** Waits for the program run by `current` to end by itself, then stops its driver. */
async function endedByItself(what: string): Promise<void> {
  const run = current!;
  await waitFor(what, () => run.driver.programs().length === 0);
  current = null;
  await run.driver.stop();
}

async function subscribe(browser: Browser): Promise<void> {
  await click(browser, 'button.primary', 'Recevoir les alertes');
  await waitFor('the subscription', async () =>
    (await texts(browser, '.tiles button')).includes('Ne plus recevoir les alertes'),
  );
}

describe('the program with its window closed', () => {
  it('quits on close until alerts were accepted, then asks, and quits when told so', async () => {
    desktop.forgetProfile();
    let browser = await start('close-unaccepted');
    await waitFor('the picker', async () => (await pickerChoices(browser)).includes(COMMUNE));
    await desktop.press((await shownWindows(1))[0]!, 'ctrl+w');
    await endedByItself('the program to end on Ctrl+W');
    expect(await desktop.dialogs()).toEqual([]);

    browser = await start('close-refused');
    await followCommuneWithEpci(browser);
    await subscribe(browser);
    await answerOnClose('alt+q');
    await endedByItself('the program to end on « Quitter Civora »');
    expect(keptChoice()).toBe('alerts-accepted=true\nwhen-closed=quit\nwith-session=false\n');
  });

  it('delivers alerts hidden, polling at each interval, shows itself again, and quits on Ctrl+Q', async () => {
    desktop.forgetProfile();
    const browser = await start('background');
    await followCommuneWithEpci(browser);
    await subscribe(browser);
    // Elsewhere than the commune's home, so that opening its notification is seen to lead there.
    await navigate(browser, '#/infos-pratiques');
    await answerOnClose('alt+c');
    await shownWindows(0);
    expect(current!.driver.programs()).toHaveLength(1);
    expect(keptChoice()).toBe('alerts-accepted=true\nwhen-closed=stay\nwith-session=false\n');

    // The page's polls, as its resource timing records them (milliseconds on its own clock).
    const alertsUrl = `${publisher.state.sites['saint-aubin-d-orsanne']}app/alerts.json`;
    const polls = () =>
      browser.execute(
        (name) =>
          performance
            .getEntriesByType('resource')
            .filter((entry) => entry.name === name)
            .map((entry) => entry.startTime),
        alertsUrl,
      );
    const hiddenFrom = (await polls()).length;

    const published = await publishUrgent(
      'Eau coupée demain matin',
      'Travaux sur le réseau de 7 h à 12 h.',
    );
    // The other journeys find the commune's alerts as the demo publishes them.
    onTestFinished(() => withdraw(published));
    const publishedAt = (await polls()).length;
    const title = 'Urgent : Eau coupée demain matin';
    const shown = await waitFor('the notification', async () => {
      const found = (await desktop.notifications()).filter((n) => n.summary === title);
      return found.length > 0 && found;
    });
    // Within two polling intervals: no more than two polls since it was published.
    expect((await polls()).length - publishedAt).toBeLessThanOrEqual(2);
    expect(shown[0]!.body).toBe(`${COMMUNE} : Travaux sur le réseau de 7 h à 12 h.`);

    // Ten polling intervals hidden: a poll at each, none put off.
    const hidden = await waitFor(
      'ten intervals of polls while hidden',
      async () => {
        const times = await polls();
        return times.length > hiddenFrom + 10 && times.slice(hiddenFrom, hiddenFrom + 11);
      },
      20 * POLL_INTERVAL,
    );
    expect(hidden.at(-1)! - hidden[0]!).toBeLessThan(10.5 * POLL_INTERVAL);
    expect((await desktop.notifications()).filter((n) => n.summary === title)).toHaveLength(1);
    expect(await shownWindows(0)).toEqual([]);

    // A second launch shows the window as it was.
    const again = launchProgram(desktop, TEST_BUILD, 'background-again');
    expect(await again.ended).toBe(0);
    const [window] = await shownWindows(1);
    expect(await browser.getUrl()).toBe('civora://localhost/#/infos-pratiques');

    // Closed again (no question now), then the notification opens the commune's home.
    await desktop.press(window!, 'ctrl+w');
    await shownWindows(0);
    await desktop.openNotification(shown[0]!.id);
    await shownWindows(1);
    await settled(browser, '#/');
    expect(await appTitle(browser)).toBe('Saint-Aubin');

    await desktop.press(window!, 'ctrl+q');
    await endedByItself('the program to end on Ctrl+Q');
  });
});

describe('the real program against the local publisher', () => {
  it('starts on the picker listing the registry it read over HTTPS, from four files of its own', async () => {
    desktop.forgetProfile();
    const browser = await start('start');
    await waitFor('the published registry', async () => {
      const names = await pickerChoices(browser);
      return names.length === 3 && names;
    });
    expect((await pickerChoices(browser)).sort()).toEqual([EPCI, MONTCLAR, COMMUNE].sort());
    expect(await heading(browser)).toBe('Civora');
    // The copy of the registry goes to the app origin's IndexedDB, not to its localStorage.
    await waitFor(
      'the registry copy kept',
      async () => (await stored(browser, 'civora.registryInDatabase')) === '1',
    );
    expect(await stored(browser, 'civora.registry')).toBeNull();
    mkdirSync(SCREENSHOTS, { recursive: true });
    writeFileSync(join(SCREENSHOTS, 'picker.png'), await browser.takeScreenshot(), 'base64');

    const requests = appRequests(current!.driver.log());
    // The page, its script and style, and the worker that reads the registry after the first frame.
    expect(requests).toHaveLength(4);
    expect(requests[0]).toBe('/ 200');
    expect(
      requests
        .slice(1)
        .map((request) => request.replace(/-[\w-]+\./, '-*.'))
        .sort(),
    ).toEqual([
      '/assets/index-*.css 200',
      '/assets/index-*.js 200',
      '/assets/registry.worker-*.js 200',
    ]);
    await close();
  });

  it('follows the commune and its EPCI, shows its screens, its site, and hands links out', async () => {
    desktop.forgetProfile();
    const browser = await start('follow');
    await followCommuneWithEpci(browser);
    expect(await storedJson(browser, 'civora.following')).toEqual({
      followed: ['cc-val-d-orsanne', 'saint-aubin-d-orsanne'],
      current: 'saint-aubin-d-orsanne',
      declined: [],
    });

    // Home: the authority's alerts, its brand colour and its tiles.
    await waitFor('the alerts', async () => (await homeAlerts(browser)).length === 2);
    expect(await homeAlerts(browser)).toEqual([WATER_CUT, FLOOD_WATCH]);
    const appbar = await browser.execute(
      () => getComputedStyle(document.querySelector('.appbar')!).backgroundColor,
    );
    expect(appbar).toBe('rgb(244, 197, 66)');
    expect(await texts(browser, '.tiles a, .tiles button')).toEqual([
      'Démarches en ligne',
      'Le site',
    ]);
    expect(await texts(browser, '#offer-title')).toEqual(['Recevoir les alertes ?']);

    // Démarches: the portal opens in the default browser, the window stays on the app.
    await click(browser, '.tabbar a', 'Démarches');
    await settled(browser, '#/demarches');
    expect(await heading(browser)).toBe('Démarches en ligne');
    const portal = `${publisher.state.sites['saint-aubin-d-orsanne']}demarches.html`;
    await click(browser, 'a.button', 'Ouvrir le portail des démarches');
    await waitFor('the portal in the browser', async () =>
      (await desktop.openedUrls()).includes(portal),
    );
    expect(await browser.getUrl()).toBe('civora://localhost/#/demarches');

    // Infos pratiques.
    await click(browser, '.tabbar a', 'Infos');
    await settled(browser, '#/infos-pratiques');
    expect(await heading(browser)).toBe('Infos pratiques');
    expect(await texts(browser, '.rows a')).toEqual([
      'Téléphone : 02\u00a061\u00a091\u00a034\u00a012',
      'Courriel : mairie@saint-aubin-dorsanne.example',
    ]);
    expect(await texts(browser, '.rows li:has(svg) > span')).toContain('Mercredi : 9 h – 12 h');
    // Its e-mail address and telephone number go to the desktop's mail and telephone
    // application, by a plain click and by a Ctrl-click; the window stays on the app.
    const mail = 'mailto:mairie@saint-aubin-dorsanne.example';
    await click(browser, '.rows a', 'Courriel');
    await waitFor('the e-mail address opened', async () =>
      (await desktop.openedUrls()).includes(mail),
    );
    const phone = await byText(browser, '.rows a', 'Téléphone');
    await browser.actions([
      browser.action('key').down(Key.Ctrl),
      browser.action('pointer').move({ origin: phone }).down().up(),
    ]);
    await browser.releaseActions();
    await waitFor('the telephone number opened', async () =>
      (await desktop.openedUrls()).includes('tel:0261913412'),
    );
    expect(await browser.getUrl()).toBe('civora://localhost/#/infos-pratiques');

    // Accessibilité, which the address alone leads to.
    await navigate(browser, '#/accessibilite');
    expect(await heading(browser)).toBe('Accessibilité');
    const statement = await browser.execute(
      () => document.querySelector<HTMLAnchorElement>('main a[target="_blank"]')?.href,
    );
    expect(statement).toBe(`${publisher.state.sites['saint-aubin-d-orsanne']}accessibilite.html`);

    // The site, framed: it loads over TLS and reports the page shown, which the app keeps.
    await navigate(browser, '#/');
    await openSite(browser);
    const site = publisher.state.sites['saint-aubin-d-orsanne']!;
    await waitFor('the site page reported', async () =>
      [site, `${site}index.html`].includes(
        (await stored(browser, 'civora.page.saint-aubin-d-orsanne')) ?? '',
      ),
    );
    await browser.switchFrame(await browser.$('iframe.site-frame'));
    // The site's own e-mail link, clicked in the frame, goes to the mail application as well.
    await click(browser, 'a', 'mairie@saint-aubin-dorsanne.example');
    await waitFor(
      'the e-mail address opened from the site',
      async () => (await desktop.openedUrls()).filter((url) => url === mail).length === 2,
    );
    await click(browser, 'nav a', 'Agenda');
    await browser.switchFrame(null);
    await waitFor(
      'the agenda page reported',
      async () =>
        (await stored(browser, 'civora.page.saint-aubin-d-orsanne')) === `${site}agenda.html`,
    );
    expect(await browser.getUrl()).toMatch(/^civora:\/\/localhost\//);
    expect((await desktop.openedUrls()).filter((url) => !url.startsWith('https:'))).toEqual([
      mail,
      'tel:0261913412',
      mail,
    ]);

    // The page, its script, its style, the registry worker, and the information pages' and site
    // frame's code once, from the first of them on: the site's own pages are not ours.
    const requests = appRequests(current!.driver.log());
    expect(requests).toHaveLength(5);
    expect(requests.filter((request) => request.startsWith('/assets/laterScreens-'))).toEqual([
      expect.stringMatching(/^\/assets\/laterScreens-[\w-]+\.js 200$/),
    ]);
    await close();
  });

  it('delivers a published urgent alert once as a desktop notification, and drops it once withdrawn', async () => {
    desktop.forgetProfile();
    let browser = await start('notifications');
    await followCommuneWithEpci(browser);
    await subscribe(browser);
    expect(await storedJson(browser, 'civora.watched')).toEqual({
      'saint-aubin-d-orsanne': {
        site: publisher.state.sites['saint-aubin-d-orsanne'],
        name: COMMUNE,
        seen: [2, 1],
      },
    });

    const published = await publishUrgent(
      'Fermeture du pont de l’Orsanne',
      'Le pont est fermé à la circulation jusqu’à demain matin.',
    );
    const title = 'Urgent : Fermeture du pont de l’Orsanne';
    const shown = await waitFor('the notification', async () => {
      const found = (await desktop.notifications()).filter((n) => n.summary === title);
      return found.length > 0 && found;
    });
    expect(shown[0]!.body).toBe(
      `${COMMUNE} : Le pont est fermé à la circulation jusqu’à demain matin.`,
    );
    expect(shown[0]!.app_name).toBe('Civora');
    // Critical: the desktop keeps it on screen until the user acts.
    expect(shown[0]!.urgency).toBe(2);
    // The open window lists what it has just announced.
    expect(await homeAlerts(browser)).toContain('Fermeture du pont de l’Orsanne');

    // Later polls, and the first poll of the next start, find it already seen.
    const alertsUrl = `${publisher.state.sites['saint-aubin-d-orsanne']}app/alerts.json`;
    const seen = await fetchesOf(browser, alertsUrl);
    await waitFor('a later poll', async () => (await fetchesOf(browser, alertsUrl)) > seen);
    await close();
    browser = await start('notifications-restart');
    // A start reads the alerts twice, for the home screen and for the first poll; one more
    // read is the next poll.
    await waitFor(
      'two polls after the restart',
      async () => (await fetchesOf(browser, alertsUrl)) >= 3,
    );
    await waitFor('the home list', async () => (await homeAlerts(browser)).length === 3);
    expect((await desktop.notifications()).filter((n) => n.summary === title)).toHaveLength(1);

    // Withdrawn, it leaves the open window at the next poll.
    await withdraw(published);
    await waitFor('the withdrawn alert gone', async () => {
      const titles = await homeAlerts(browser);
      return titles.length === 2 && titles;
    });
    expect(await homeAlerts(browser)).toEqual([WATER_CUT, FLOOD_WATCH]);
    await close();
  });

  it('says that no notification service runs on a desktop without one, and subscribes once there is one', async () => {
    desktop.forgetProfile();
    await desktop.stopNotifications();
    try {
      const browser = await start('notifications-refused');
      await followCommuneWithEpci(browser);
      await click(browser, 'button.primary', 'Recevoir les alertes');
      await waitFor('the refusal', async () => (await texts(browser, '.failure')).length > 0);
      expect(await texts(browser, '.failure')).toEqual([
        'Aucun service de notification ne fonctionne sur ce bureau : démarrez ou installez celui de votre environnement de bureau, puis réessayez.',
      ]);
      expect(await storedJson(browser, 'civora.watched')).toBeNull();

      await desktop.startNotifications();
      await click(browser, 'button.primary', 'Recevoir les alertes');
      await waitFor('the subscription', async () =>
        (await texts(browser, '.tiles button')).includes('Ne plus recevoir les alertes'),
      );
      expect(await texts(browser, '.failure')).toEqual([]);
      await close();
    } finally {
      await desktop.startNotifications();
    }
  });

  it('keeps what the user chose across a restart, and shows the stored data when the publisher is gone', async () => {
    desktop.forgetProfile();
    let browser = await start('restart');
    await followCommuneWithEpci(browser);
    await click(browser, 'button.dismiss', FLOOD_WATCH);
    await waitFor('the dismissed alert gone', async () =>
      sameList(await homeAlerts(browser), [WATER_CUT]),
    );
    const site = publisher.state.sites['saint-aubin-d-orsanne']!;
    await openSite(browser);
    await browser.switchFrame(await browser.$('iframe.site-frame'));
    await click(browser, 'nav a', 'Agenda');
    await browser.switchFrame(null);
    await waitFor(
      'the agenda page reported',
      async () =>
        (await stored(browser, 'civora.page.saint-aubin-d-orsanne')) === `${site}agenda.html`,
    );
    await close();

    // The last view comes back: the site, on the page reached, the dismissed alert still hidden.
    browser = await start('restart-again');
    await waitFor(
      'the remembered page',
      async () =>
        (await browser.execute(
          () => document.querySelector<HTMLIFrameElement>('iframe.site-frame')?.src,
        )) === `${site}agenda.html`,
    );
    expect(await browser.getUrl()).toBe('civora://localhost/#/site');
    expect(await texts(browser, '.alerts-section.compact h3')).toEqual([WATER_CUT]);
    await navigate(browser, '#/');
    expect(await appTitle(browser)).toBe('Saint-Aubin');
    await waitFor(
      'the alerts read again',
      async () => (await texts(browser, '.notice')).length === 0,
    );
    expect(await homeAlerts(browser)).toEqual([WATER_CUT]);
    await navigate(browser, '#/collectivites');
    expect(await texts(browser, '.row .choice > span:first-of-type')).toEqual([EPCI, COMMUNE]);
    await navigate(browser, '#/');
    await close();

    await publisher.stop();
    browser = await start('offline');
    await waitFor('the commune home screen', async () =>
      sameList(await homeAlerts(browser), [WATER_CUT]),
    );
    expect(await appTitle(browser)).toBe('Saint-Aubin');
    await waitFor('the offline notice', async () => (await texts(browser, '.notice')).length === 1);
    expect((await texts(browser, '.notice'))[0]).toMatch(
      /^Hors connexion : contenu du \d{1,2} \S+ \d{4} à \d{2}:\d{2}\.$/,
    );
    await close();
  });
});

describe('the release program', () => {
  it('refuses to be driven by WebDriver', async () => {
    desktop.forgetProfile();
    const driver = await HostDriver.start(desktop, 'release-automation');
    try {
      const opening = driver.open(RELEASE_BUILD).then(
        async (browser) => {
          await browser.deleteSession();
          return 'accepted';
        },
        () => 'refused',
      );
      // The program says it refuses as it starts; a build that let WebDriver in would give the
      // session instead, and never say so.
      const said = waitFor('the release program refusing automation', () =>
        driver
          .log()
          .includes('civora: automation refused: this build cannot be driven by WebDriver'),
      ).then(() => 'said');
      expect(await Promise.race([opening, said])).toBe('said');
      // And it runs on as for any user, its page shown.
      await waitFor('the release program showing its page', () =>
        appRequests(driver.log()).some((request) => request.startsWith('/assets/')),
      );
      // The session request dies with the driver, never answered.
      await driver.stop();
      expect(await opening).toBe('refused');
    } finally {
      await driver.stop();
    }
  });

  it("refuses the local publisher's certificate, which the test build accepts", async () => {
    // A stand-in for the registry host, at its address and with the publisher's certificate,
    // that records who completed a TLS handshake and who refused it.
    await publisher.stop();
    const folder = publisher.authorityFolder;
    const standIn = createServer({
      cert: readFileSync(join(folder, 'localhost.pem')),
      key: readFileSync(join(folder, 'localhost-key.pem')),
    });
    const requests: string[] = [];
    const refusals: string[] = [];
    standIn.on('request', (request, response) => {
      requests.push(request.url ?? '');
      response.writeHead(200, {
        'Content-Type': 'application/json',
        'Access-Control-Allow-Origin': '*',
      });
      response.end('[]');
    });
    standIn.on('tlsClientError', (error) => refusals.push(error.message));
    standIn.listen(Number(new URL(publisher.state.registry).port), '127.0.0.1');
    await once(standIn, 'listening');
    try {
      desktop.forgetProfile();
      const release = launchProgram(desktop, RELEASE_BUILD, 'release-tls');
      try {
        await waitFor('the release program refusing the certificate', () => refusals.length > 0);
        expect(requests).toEqual([]);
      } finally {
        await release.stop();
      }

      desktop.forgetProfile();
      await start('test-tls');
      await waitFor('the test build reading the registry', () =>
        requests.includes('/app/registry.json'),
      );
      await close();
    } finally {
      standIn.close();
      standIn.closeAllConnections();
    }
  });
});
