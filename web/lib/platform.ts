import { Capacitor } from '@capacitor/core';
import { Browser } from '@capacitor/browser';
import { isDesktopHost, openWithHost } from './desktopHost';

export type Platform = 'android' | 'ios' | 'desktop' | 'browser';

export function detectPlatform(): Platform {
  if (Capacitor.isNativePlatform())
    return Capacitor.getPlatform() === 'android' ? 'android' : 'ios';
  if (isDesktopHost()) return 'desktop';
  return 'browser';
}

/** How each platform opens an address outside the application; null leaves links alone. */
export function linkOpener(platform: Platform): ((url: string) => void) | null {
  switch (platform) {
    case 'android':
    case 'ios':
      return (url) => void Browser.open({ url }).catch(() => {});
    case 'desktop':
      return openWithHost;
    case 'browser':
      return null;
  }
}
