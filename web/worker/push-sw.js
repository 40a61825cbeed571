// Push and notification-click handlers, imported by the generated service worker. Every push
// shows a notification, whatever its payload: a silent push would cost the page its permission.

/** The payload as an object; no data, unreadable JSON or a non-object gives an empty one. */
function readPayload(data) {
  if (!data) return {};
  try {
    const value = data.json();
    return value !== null && typeof value === 'object' && !Array.isArray(value) ? value : {};
  } catch {
    return {};
  }
}

function nonEmptyText(value) {
  return typeof value === 'string' && value !== '' ? value : null;
}

self.addEventListener('push', (event) => {
  const payload = readPayload(event.data);
  const options = {
    body: typeof payload.body === 'string' ? payload.body : '',
    data: { url: nonEmptyText(payload.url) },
  };
  const icon = nonEmptyText(payload.icon);
  if (icon) options.icon = icon;
  const tag = nonEmptyText(payload.tag);
  if (tag) options.tag = tag;
  event.waitUntil(
    self.registration.showNotification(nonEmptyText(payload.title) ?? 'Alerte', options),
  );
});

async function openAlert(url) {
  const windows = await self.clients.matchAll({ type: 'window', includeUncontrolled: true });
  const first = windows[0];
  if (first) {
    // The page shows the address itself: the worker never navigates an open window.
    if (url) first.postMessage({ type: 'civora.alert', url });
    await first.focus();
    return;
  }
  const address = new URL(self.registration.scope);
  if (url) address.searchParams.set('alert', url);
  await self.clients.openWindow(address.href);
}

self.addEventListener('notificationclick', (event) => {
  event.notification.close();
  const data = event.notification.data;
  event.waitUntil(openAlert(nonEmptyText(data?.url)));
});
