import type { Platform } from '../platform';
import type { AlertingStrategy } from './contract';

/**
 * The one way each platform delivers alerts outside the page. A platform whose delivery is not
 * available gets null: the home screen then offers no subscription, only the authority's own
 * notification page when it has one.
 */
export function strategyFor(platform: Platform): AlertingStrategy | null {
  switch (platform) {
    case 'android': // UnifiedPush through the native plug-in: not built yet.
    case 'ios': // No delivery on iOS.
    case 'desktop': // Polling through the host's notification commands: not built yet.
    case 'browser': // Web Push through the service worker: not built yet.
      return null;
  }
}
