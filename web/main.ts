import './style.css';
import { mount } from 'svelte';
import App from './App.svelte';
import { interceptLinks } from './lib/links';
import { detectPlatform, linkOpener } from './lib/platform';
import { strategyFor } from './lib/alerting/strategies';

const platform = detectPlatform();
const opener = linkOpener(platform);
if (opener) interceptLinks(opener);

mount(App, {
  target: document.getElementById('app')!,
  props: { alerting: strategyFor(platform) },
});
