/// <reference types="vitest/config" />
import { defineConfig, type Plugin } from 'vite';
import { fileURLToPath } from 'node:url';
import { svelte } from '@sveltejs/vite-plugin-svelte';
import { serviceWorker } from './web/worker/serviceWorkerBuild.ts';

// The registry host is a build setting so that demos and tests can point the page elsewhere.
const registryHost = (
  process.env.CIVORA_REGISTRY_HOST ?? 'https://collectivites.civora.fr'
).replace(/\/+$/, '');

// The desktop polling interval in milliseconds, also a build setting (the demo polls often);
// unset, the page keeps its own five minutes.
function pollInterval(text: string | undefined): number | undefined {
  if (text === undefined || text === '') return undefined;
  const value = Number(text);
  if (!Number.isSafeInteger(value) || value < 1000) {
    throw new Error(`CIVORA_POLL_INTERVAL_MS must be a whole number of at least 1000, not ${text}`);
  }
  return value;
}
const pollIntervalMs = pollInterval(process.env.CIVORA_POLL_INTERVAL_MS);

// Vite wraps every dynamic import in a helper that preloads the imported chunk's own imports and
// style sheets. The desktop build preloads nothing (its files are on the machine), so the helper
// is only weight there: the same call without it. A chunk loaded on demand that brought a style
// sheet of its own would need the helper again, which the check after bundling says.
const PRELOAD_HELPER = '\0vite/preload-helper.js';
function noPreloadHelper(): Plugin {
  return {
    name: 'civora-no-preload-helper',
    load: {
      filter: { id: new RegExp(`^${PRELOAD_HELPER}$`) },
      handler: () => 'export const __vitePreload = (load) => load();',
    },
    generateBundle(_options, bundle) {
      for (const file of Object.values(bundle)) {
        if (file.type === 'chunk' && file.isDynamicEntry && file.viteMetadata?.importedCss.size) {
          this.error(`${file.fileName} loads a style sheet, which the desktop build would miss`);
        }
      }
    },
  };
}

// `vite build` makes the browser build into dist/; `vite build --mode desktop` the build that the
// desktop host embeds, into dist-desktop/ (the host's build scripts make theirs into
// build/<kind>/dist): the same page started by main.desktop.ts, without the service worker.
export default defineConfig(({ mode }) => ({
  root: 'web',
  publicDir: false,
  plugins: [
    svelte({ configFile: fileURLToPath(new URL('./svelte.config.js', import.meta.url)) }),
    {
      name: 'civora-registry-host',
      transformIndexHtml: (html) => html.replaceAll('%CIVORA_REGISTRY_HOST%', registryHost),
    },
    ...(mode === 'desktop'
      ? [
          {
            name: 'civora-desktop-entry',
            transformIndexHtml: {
              order: 'pre' as const,
              handler: (html: string) => html.replace('src="./main.ts"', 'src="./main.desktop.ts"'),
            },
          },
          noPreloadHelper(),
        ]
      : [serviceWorker()]),
  ],
  define: {
    __REGISTRY_HOST__: JSON.stringify(registryHost),
    __POLL_INTERVAL__: JSON.stringify(pollIntervalMs) ?? 'undefined',
  },
  build: {
    outDir: mode === 'desktop' ? '../dist-desktop' : '../dist',
    emptyOutDir: true,
    target: 'es2022',
    // The host's files are on the machine: nothing is preloaded, so its build carries no
    // preloading code, for the module graph nor for the chunks loaded on demand.
    modulePreload: mode === 'desktop' ? false : undefined,
  },
  server: { port: 5173, strictPort: true },
  resolve: mode === 'test' ? { conditions: ['browser'] } : undefined,
  test: {
    root: '.',
    include: [
      'web/**/*.test.ts',
      'documents/**/*.test.ts',
      'publisher/**/*.test.ts',
      'tools/**/*.test.ts',
    ],
    environment: 'jsdom',
    setupFiles: ['testing/web/setup.ts'],
    // Some of the kit's tests run its bin, which runs the built kit: build it from these sources.
    globalSetup: ['publisher/build.js'],
    benchmark: { include: ['testing/bench/**/*.bench.ts'] },
  },
}));
