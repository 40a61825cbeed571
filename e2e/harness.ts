// Drives Debian's Chromium against the built page. The page is served at its production
// origin and every other site (registry host, authorities' sites) is answered through the
// browser's own request routing, so the page's real fetch code runs unmodified.
import { readFile } from 'node:fs/promises';
import { extname, join, normalize } from 'node:path';
import { afterAll, beforeAll } from 'vitest';
import {
  chromium,
  type Browser,
  type BrowserContext,
  type Page,
  type Route,
} from 'playwright-core';

export const APP_ORIGIN = 'https://civora.localhost';
export const REGISTRY_HOST = 'https://collectivites.civora.fr';
export const REGISTRY_URL = `${REGISTRY_HOST}/app/registry.json`;
const DIST = join(import.meta.dirname, '..', 'dist');

const CONTENT_TYPES: Record<string, string> = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript',
  '.css': 'text/css',
  '.json': 'application/json',
};

/** Debian's Chromium; `env` replaces the environment (a HOME of the test's own, say). */
export async function launchBrowser(env?: NodeJS.ProcessEnv): Promise<Browser> {
  return chromium.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    env,
    args: [
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
  });
}

/** One browser for the test file that calls this; the getter is valid inside its tests. */
export function useBrowser(): () => Browser {
  let browser: Browser | undefined;
  beforeAll(async () => {
    browser = await launchBrowser();
  });
  afterAll(async () => {
    await browser?.close();
  });
  return () => browser!;
}

/**
 * What the desktop host puts on the page before any page script: its flag and a bridge, here
 * one that grants notifications and records every command in `window.__invoked`.
 */
export const FAKE_DESKTOP_HOST = `
  Object.defineProperty(window, '__CIVORA_HOST__', { value: true });
  window.__invoked = [];
  const answers = {
    'plugin:notification|is_permission_granted': true,
    'plugin:notification|request_permission': 'granted',
    'plugin:notification|notify': null,
    'plugin:opener|open_url': null,
  };
  Object.defineProperty(window, '__CIVORA_BRIDGE__', {
    value: {
      invoke: async (command, args) => {
        window.__invoked.push([command, args ?? null]);
        if (command in answers) return answers[command];
        throw new Error('refused');
      },
    },
  });`;

/** The commands the fake desktop host received, with their arguments. */
export function invoked(page: Page): Promise<Array<[string, unknown]>> {
  return page.evaluate(
    () => (window as unknown as { __invoked: Array<[string, unknown]> }).__invoked,
  );
}

export interface FakeResponse {
  status?: number;
  json?: unknown;
  body?: string;
  contentType?: string;
  /** Holds the answer back until the promise settles. */
  gate?: Promise<unknown>;
}

/** The outside world as the page sees it: one answer per absolute URL, nothing else reachable. */
export class FakeWeb {
  private readonly answers = new Map<string, FakeResponse | 'offline'>();
  readonly requests: string[] = [];

  set(url: string, answer: FakeResponse | 'offline'): this {
    // Requests never carry the fragment.
    this.answers.set(url.split('#')[0]!, answer);
    return this;
  }

  json(url: string, json: unknown): this {
    return this.set(url, { json });
  }

  /** Every request whose URL starts with the prefix. */
  requested(prefix: string): string[] {
    return this.requests.filter((url) => url.startsWith(prefix));
  }

  async handle(route: Route): Promise<void> {
    const url = route.request().url();
    this.requests.push(url);
    const answer = this.answers.get(url);
    if (!answer || answer === 'offline') {
      await route.abort('internetdisconnected');
      return;
    }
    if (answer.gate) await answer.gate;
    const body = answer.json !== undefined ? JSON.stringify(answer.json) : (answer.body ?? '');
    await route.fulfill({
      status: answer.status ?? 200,
      contentType:
        answer.contentType ?? (answer.json !== undefined ? 'application/json' : 'text/html'),
      headers: { 'Access-Control-Allow-Origin': '*' },
      body,
    });
  }
}

// Chromium shows its own error page for an empty 404; a tiny document keeps the origin usable.
const NOT_FOUND = {
  status: 404,
  contentType: 'text/html',
  body: '<!doctype html><title>404</title>',
};

export async function serveDist(route: Route): Promise<void> {
  const path = decodeURIComponent(new URL(route.request().url()).pathname);
  const file = normalize(join(DIST, path === '/' ? 'index.html' : path));
  if (!file.startsWith(DIST)) return route.fulfill(NOT_FOUND);
  try {
    const body = await readFile(file);
    await route.fulfill({
      status: 200,
      contentType: CONTENT_TYPES[extname(file)] ?? 'application/octet-stream',
      body,
    });
  } catch {
    await route.fulfill(NOT_FOUND);
  }
}

/** What a profile has stored, as a browser context reports it. */
export type StorageState = Awaited<ReturnType<BrowserContext['storageState']>>;

export interface AppContext {
  context: BrowserContext;
  web: FakeWeb;
  open(fragment?: string): Promise<Page>;
}

/** A fresh browser profile whose pages load the application and reach only `web`. */
export async function appContext(
  browser: Browser,
  web = new FakeWeb(),
  options: { initScript?: string; storageState?: StorageState } = {},
): Promise<AppContext> {
  const context = await browser.newContext({
    locale: 'fr-FR',
    timezoneId: 'Europe/Paris',
    storageState: options.storageState,
  });
  if (options.initScript) await context.addInitScript(options.initScript);
  await context.route('**/*', (route) =>
    route.request().url().startsWith(`${APP_ORIGIN}/`) ? serveDist(route) : web.handle(route),
  );
  return {
    context,
    web,
    async open(fragment = '') {
      const page = await context.newPage();
      // Not 'load': that would also wait for a framed site that a test holds back.
      await page.goto(`${APP_ORIGIN}/${fragment}`, { waitUntil: 'domcontentloaded' });
      return page;
    },
  };
}

/** A promise and the function that settles it, to hold a fake answer back. */
export function gate(): { promise: Promise<void>; release: () => void } {
  let release!: () => void;
  const promise = new Promise<void>((resolve) => (release = resolve));
  return { promise, release };
}

export function storedJson(page: Page, key: string): Promise<unknown> {
  return page.evaluate((k) => {
    const text = localStorage.getItem(k);
    return text === null ? null : JSON.parse(text);
  }, key);
}
