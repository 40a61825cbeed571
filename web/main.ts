import './style.css';
import { mount } from 'svelte';
import App from './App.svelte';
import { interceptLinks } from './lib/links';
import { detectPlatform, linkOpener } from './lib/platform';
import { strategyFor } from './lib/alerting/strategies';
import { registerServiceWorker } from './lib/serviceWorker';

const platform = detectPlatform();
const opener = linkOpener(platform);
if (opener) interceptLinks(opener);
// Service workers refuse the desktop host's scheme, and native builds deliver alerts their own
// way: only an ordinary browser registers one, before its push adapter is created.
if (platform === 'browser') void registerServiceWorker();

mount(App, {
  target: document.getElementById('app')!,
  props: { alerting: strategyFor(platform) },
});
