// Drives Debian's Chromium against the built page. The page is served at its production
// origin and every other site (registry host, authorities' sites) is answered through the
// browser's own request routing, so the page's real fetch code runs unmodified.
import { once } from 'node:events';
import { readFile } from 'node:fs/promises';
import { createServer } from 'node:http';
import type { AddressInfo } from 'node:net';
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
export const DIST = join(import.meta.dirname, '..', 'dist');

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

interface StoredFile {
  status: number;
  contentType: string;
  body: Buffer | string;
}

// Chromium shows its own error page for an empty 404; a tiny document keeps the origin usable.
const NOT_FOUND: StoredFile = {
  status: 404,
  contentType: 'text/html',
  body: '<!doctype html><title>404</title>',
};

/** The answer for `pathname` from a built folder, as the page's production host gives it. */
async function builtFile(folder: string, pathname: string): Promise<StoredFile> {
  const path = decodeURIComponent(pathname);
  const file = normalize(join(folder, path === '/' ? 'index.html' : path));
  if (!file.startsWith(folder)) return NOT_FOUND;
  try {
    return {
      status: 200,
      contentType: CONTENT_TYPES[extname(file)] ?? 'application/octet-stream',
      body: await readFile(file),
    };
  } catch {
    return NOT_FOUND;
  }
}

export async function serveDist(route: Route): Promise<void> {
  await route.fulfill(await builtFile(DIST, new URL(route.request().url()).pathname));
}

/**
 * A built page served for real over HTTP on a loopback port (a secure context like any
 * loopback origin). The browser's request routing does not see everything a service worker
 * asks for, its update check among them; a real server does.
 */
export interface LoopbackHost {
  origin: string;
  /** Paths asked for, in order, query included. */
  readonly requests: string[];
  /** Serves another built folder from now on, as a deployment of a new build does. */
  serve(folder: string): void;
  /** Stops answering: the page's files can no longer be reached. */
  stop(): Promise<void>;
}

export async function serveBuilt(folder: string): Promise<LoopbackHost> {
  let root = folder;
  const requests: string[] = [];
  const server = createServer((request, response) => {
    const url = new URL(request.url ?? '/', 'http://localhost');
    requests.push(url.pathname + url.search);
    void builtFile(root, url.pathname).then(({ status, contentType, body }) => {
      response.writeHead(status, { 'Content-Type': contentType, 'Cache-Control': 'no-cache' });
      response.end(body);
    });
  });
  server.listen(0, '127.0.0.1');
  await once(server, 'listening');
  const { port } = server.address() as AddressInfo;
  return {
    origin: `http://127.0.0.1:${port}`,
    requests,
    serve(next) {
      root = next;
    },
    async stop() {
      if (!server.listening) return;
      server.closeAllConnections();
      server.close();
      await once(server, 'close');
    },
  };
}

/** What a profile has stored, as a browser context reports it. */
export type StorageState = Awaited<ReturnType<BrowserContext['storageState']>>;

export interface AppContext {
  context: BrowserContext;
  web: FakeWeb;
  open(fragment?: string): Promise<Page>;
}

/**
 * A fresh browser profile whose pages load the application and reach only `web`. The page comes
 * from dist/ at its production origin, or from `host` when one is given.
 */
export async function appContext(
  browser: Browser,
  web = new FakeWeb(),
  options: { initScript?: string; storageState?: StorageState; host?: LoopbackHost } = {},
): Promise<AppContext> {
  const context = await browser.newContext({
    locale: 'fr-FR',
    timezoneId: 'Europe/Paris',
    storageState: options.storageState,
  });
  if (options.initScript) await context.addInitScript(options.initScript);
  const host = options.host;
  const origin = host?.origin ?? APP_ORIGIN;
  if (host) {
    // The page's own files come from the real server; only the rest of the world is routed.
    await context.route(
      (url) => url.origin !== host.origin,
      (route) => web.handle(route),
    );
  } else {
    await context.route('**/*', (route) =>
      route.request().url().startsWith(`${APP_ORIGIN}/`) ? serveDist(route) : web.handle(route),
    );
  }
  return {
    context,
    web,
    async open(fragment = '') {
      const page = await context.newPage();
      // Not 'load': that would also wait for a framed site that a test holds back.
      await page.goto(`${origin}/${fragment}`, { waitUntil: 'domcontentloaded' });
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

// In the page: the text of the registry copy it stored, wherever it keeps it (IndexedDB, or
// localStorage where IndexedDB failed), or null when none is stored.
const READ_STORED_REGISTRY = `(async () => {
  const kept = localStorage.getItem('civora.registry');
  // Without the mark the database is not opened: opening it would create it.
  if (kept !== null || localStorage.getItem('civora.registryInDatabase') === null) return kept;
  return new Promise((resolve, reject) => {
    const opening = indexedDB.open('civora');
    opening.onerror = () => reject(opening.error);
    opening.onsuccess = () => {
      const database = opening.result;
      const reading = database.transaction('registry').objectStore('registry').get('copy');
      reading.onsuccess = () => resolve(reading.result ?? null);
      reading.onerror = () => reject(reading.error);
      reading.transaction.oncomplete = () => database.close();
    };
  });
})()`;

/** The text of the registry copy stored by the page, or null when none is stored. */
export function storedRegistryText(page: Page): Promise<string | null> {
  return page.evaluate<string | null>(READ_STORED_REGISTRY);
}

/** The length of that text, without carrying megabytes out of the page. */
export function storedRegistryLength(page: Page): Promise<number | null> {
  return page.evaluate<number | null>(
    `${READ_STORED_REGISTRY}.then((text) => text?.length ?? null)`,
  );
}

/** Waits until the page has moved its registry copy into IndexedDB. */
export async function registryInDatabase(page: Page): Promise<void> {
  await page.waitForFunction(
    () => localStorage.getItem('civora.registryInDatabase') !== null,
    null,
    { timeout: 120_000 },
  );
}
