import type { Platform } from '../platform';
import { openStore } from '../store';
import type { AlertingStrategy } from './contract';
import { desktopStrategy } from './desktopStrategy';
import { WebPushStrategy } from './webPush';
import { UnifiedPushStrategy, unifiedPushPlugin } from './unifiedPush';
import { createBrowserPushAdapter } from './browserPushAdapter';

/**
 * The one way each platform delivers alerts outside the page. A platform whose delivery is not
 * available gets null: the home screen then offers no subscription, only the authority's own
 * notification page when it has one.
 */
export function strategyFor(platform: Platform): AlertingStrategy | null {
  switch (platform) {
    case 'desktop':
      return desktopStrategy();
    case 'browser': {
      const adapter = createBrowserPushAdapter();
      if (!adapter) return null;
      return new WebPushStrategy(adapter, (input, init) => window.fetch(input, init), openStore());
    }
    case 'android':
      return new UnifiedPushStrategy(
        unifiedPushPlugin(),
        (input, init) => window.fetch(input, init),
        openStore(),
      );
    case 'ios': // No delivery on iOS.
      return null;
  }
}
