// The browser and native builds: the platform is told at run time among all four.
import { detectPlatform, linkOpener } from './lib/platform';
import { strategyFor } from './lib/alerting/strategies';
import { registerServiceWorker } from './lib/serviceWorker';
import { start } from './start';

const platform = detectPlatform();
// Service workers refuse the desktop host's scheme, and native builds deliver alerts their own
// way: only an ordinary browser registers one, before its push adapter is created.
if (platform === 'browser') void registerServiceWorker();
start(linkOpener(platform), strategyFor(platform));
