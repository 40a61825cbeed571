import { Capacitor } from '@capacitor/core';
import { Browser } from '@capacitor/browser';

export type Platform = 'android' | 'ios' | 'desktop' | 'browser';

export function detectPlatform(): Platform {
  if (Capacitor.isNativePlatform())
    return Capacitor.getPlatform() === 'android' ? 'android' : 'ios';
  if (window.__CIVORA_HOST__ === true) return 'desktop';
  return 'browser';
}

/** How each platform opens an address outside the application; null leaves links alone. */
export function linkOpener(platform: Platform): ((url: string) => void) | null {
  switch (platform) {
    case 'android':
    case 'ios':
      return (url) => void Browser.open({ url }).catch(() => {});
    case 'desktop':
      return (url) =>
        void window.__CIVORA_BRIDGE__?.invoke('plugin:opener|open_url', { url }).catch(() => {});
    case 'browser':
      return null;
  }
}
