// `civora-publish trust` as a webmaster meets it: the back office opens in Chromium without a
// certificate error once the local authority is in the user's certificate store, and not before.
// Chromium reads the store from ~/.pki/nssdb, here under a home of the test's own.
import { cp, mkdir, mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { serve, type Served } from '../publisher/serve/server';
import { trustAuthority } from '../publisher/trust/trust';
import { launchBrowser } from './harness';

let root: string;
let home: string;
let served: Served;

beforeAll(async () => {
  root = await mkdtemp(join(tmpdir(), 'publisher-trust-'));
  home = join(root, 'home');
  await mkdir(home);
  await cp(join(import.meta.dirname, '..', 'publisher', 'demo'), join(root, 'sites'), {
    recursive: true,
  });
  served = await serve({ folder: join(root, 'sites'), dataDir: join(root, 'data') });
});

afterAll(async () => {
  await served?.stop();
  await rm(root, { recursive: true, force: true });
});

/** Opens the back office in a fresh Chromium of that home: its status, or the network error. */
async function openBackOffice(): Promise<string> {
  const browser = await launchBrowser({ ...process.env, HOME: home });
  try {
    const page = await browser.newPage();
    const answer = await page.goto(served.state.backOffice);
    await page.getByLabel('Collectivité').waitFor();
    return `HTTP ${answer?.status()}`;
  } catch (error) {
    return (error as Error).message.split('\n')[0]!;
  } finally {
    await browser.close();
  }
}

describe('trusting the local authority', () => {
  it('lets Chromium open the back office over HTTPS, which it refused before', async () => {
    expect(await openBackOffice()).toContain('net::ERR_CERT_AUTHORITY_INVALID');
    await trustAuthority(home, join(root, 'data'));
    expect(await openBackOffice()).toBe('HTTP 200');
  });
});
