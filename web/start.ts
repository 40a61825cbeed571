import './style.css';
import { mount } from 'svelte';
import App from './App.svelte';
import type { AlertingStrategy } from './lib/alerting/contract';
import { interceptLinks } from './lib/links';

/** Hands outgoing links to the platform's opener, when it has one, and mounts the application. */
export function start(opener: ((url: string) => void) | null, alerting: AlertingStrategy | null) {
  if (opener) interceptLinks(opener);
  mount(App, { target: document.getElementById('app')!, props: { alerting } });
}
