// Headless Chromium has no push service (`pushManager.subscribe` is refused there): pushes are
// delivered to the page's worker through the DevTools protocol, as the push service would, and
// the notifications it shows are read back from its registration.
import type { BrowserContext, Page } from 'playwright-core';
import { expect } from 'vitest';
import { APP_ORIGIN } from './harness';

/** Delivers pushes to the page's worker; no data gives an empty one, anything else its JSON. */
export async function pushDelivery(context: BrowserContext, page: Page) {
  // `ready` already holds while the worker is still activating; a push then may be lost.
  // waitForFunction would take the promise an async predicate returns for a truthy answer.
  await expect
    .poll(() => page.evaluate(async () => (await navigator.serviceWorker.ready).active?.state))
    .toBe('activated');
  const cdp = await context.newCDPSession(page);
  const registrations: { registrationId: string; scopeURL: string }[] = [];
  cdp.on('ServiceWorker.workerRegistrationUpdated', (event) =>
    registrations.push(...event.registrations),
  );
  await cdp.send('ServiceWorker.enable');
  await expect.poll(() => registrations.some((r) => r.scopeURL === `${APP_ORIGIN}/`)).toBe(true);
  const { registrationId } = registrations.find((r) => r.scopeURL === `${APP_ORIGIN}/`)!;
  return (data?: unknown) =>
    cdp.send('ServiceWorker.deliverPushMessage', {
      origin: APP_ORIGIN,
      registrationId,
      data: data === undefined ? '' : JSON.stringify(data),
    });
}

/** The notifications the page's worker shows now. */
export function notifications(page: Page) {
  return page.evaluate(async () => {
    const registration = await navigator.serviceWorker.ready;
    return (await registration.getNotifications()).map(({ title, body, tag, data }) => ({
      title,
      body,
      tag,
      data: data as unknown,
    }));
  });
}

/** Clicks the worker's first notification, as the browser does when the user clicks it. */
export async function clickNotification(context: BrowserContext): Promise<void> {
  const [worker] = context.serviceWorkers();
  await worker!.evaluate(async () => {
    const scope = self as unknown as {
      registration: ServiceWorkerRegistration;
      NotificationEvent: new (type: string, init: { notification: Notification }) => Event;
    };
    const [notification] = await scope.registration.getNotifications();
    if (!notification) throw new Error('no notification to click');
    self.dispatchEvent(new scope.NotificationEvent('notificationclick', { notification }));
  });
}
