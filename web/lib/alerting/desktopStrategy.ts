// Kept apart from the other platforms' strategies so that the desktop build, which imports only
// this, carries none of them.
import { openStore } from '../store';
import type { AlertingStrategy } from './contract';
import { DesktopPolling } from './desktopPolling';
import { desktopNotifier } from './desktopNotifier';

/** Polling, with notifications shown by the desktop host. */
export function desktopStrategy(): AlertingStrategy | null {
  // A host flag without its bridge could never show a notification: offer nothing rather than a
  // subscription that fails every time.
  const bridge = window.__CIVORA_BRIDGE__;
  if (!bridge) return null;
  return new DesktopPolling(
    desktopNotifier(bridge),
    (input, init) => window.fetch(input, init),
    openStore(),
    __POLL_INTERVAL__,
  );
}
