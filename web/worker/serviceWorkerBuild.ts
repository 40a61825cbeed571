// Build step of the browser build's service worker: ships the hand-written push handlers and,
// once every file is written, generates `sw.js` with its precache list from the output folder.
import { readFile } from 'node:fs/promises';
import { join, resolve } from 'node:path';
import type { Plugin } from 'vite';
import { generateSW } from 'workbox-build';

const PUSH_HANDLERS = 'push-sw.js';

export function serviceWorker(): Plugin {
  let outDir = '';
  return {
    name: 'civora-service-worker',
    apply: 'build',
    configResolved(config) {
      outDir = resolve(config.root, config.build.outDir);
    },
    async generateBundle() {
      this.emitFile({
        type: 'asset',
        fileName: PUSH_HANDLERS,
        source: await readFile(join(import.meta.dirname, PUSH_HANDLERS), 'utf8'),
      });
    },
    async closeBundle() {
      const { warnings } = await generateSW({
        globDirectory: outDir,
        globPatterns: ['**/*.{js,css,html}'],
        // The worker and the toolkit module it loads are fetched by the browser's own update
        // check; precaching them would pin a copy the update could never replace.
        globIgnores: ['sw.js', 'workbox-*.js'],
        swDest: join(outDir, 'sw.js'),
        importScripts: [PUSH_HANDLERS],
        // Vite names everything it emits under assets/ after its content hash, so the name
        // alone tells when such a file changed; every other file is revised by its digest.
        dontCacheBustURLsMatching: /^assets\//,
        // An update waits for the old pages to close unless told to go ahead by SKIP_WAITING.
        skipWaiting: false,
        clientsClaim: false,
        cleanupOutdatedCaches: true,
        navigateFallback: 'index.html',
        inlineWorkboxRuntime: false,
        sourcemap: false,
        mode: 'production',
      });
      if (warnings.length) throw new Error(`service worker: ${warnings.join('; ')}`);
    },
  };
}
