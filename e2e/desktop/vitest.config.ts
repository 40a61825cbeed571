import { defineConfig } from 'vitest/config';

// The journeys share one private desktop, one publisher and one build, and restart the program
// in turn: one file, its tests in order.
export default defineConfig({
  test: {
    root: '.',
    include: ['e2e/desktop/**/*.test.ts'],
    environment: 'node',
    fileParallelism: false,
    // The journeys run the publishing kit's bin, which runs the built kit: build it first.
    globalSetup: ['publisher/build.js'],
    // Generous: a loaded 2-core machine may take minutes to build and seconds to answer.
    testTimeout: 600_000,
    hookTimeout: 1_800_000,
  },
});
