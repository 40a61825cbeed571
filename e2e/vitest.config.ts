import { defineConfig } from 'vitest/config';

export default defineConfig({
  test: {
    root: '.',
    include: ['e2e/**/*.test.ts'],
    // The real desktop program's journeys have their own configuration.
    exclude: ['e2e/desktop/**', 'node_modules/**'],
    environment: 'node',
    // Some tests run the publishing kit's bin, which runs the built kit: build it from the sources.
    globalSetup: ['publisher/build.js'],
    testTimeout: 60_000,
    hookTimeout: 60_000,
    maxWorkers: 2,
    // A loaded 2-core machine can take seconds to start a browser page.
    expect: { poll: { timeout: 15_000, interval: 100 } },
  },
});
