// The build that the desktop host embeds. It leaves out what only browsers and native builds use
// (the native bridge, Web Push, the service worker): opened anywhere but in the host, the page
// runs as in a browser without alert delivery.
import { desktopStrategy } from './lib/alerting/desktopStrategy';
import { isDesktopHost, openWithHost } from './lib/desktopHost';
import { start } from './start';

if (isDesktopHost()) start(openWithHost, desktopStrategy());
else start(null, null);
