import { defineConfig } from 'vitest/config';

// Browser measurements: they print figures and never fail on time, so they stay out of the
// test run (scripts/bench.sh runs them).
export default defineConfig({
  test: {
    root: '.',
    include: ['e2e/**/*.perf.ts'],
    environment: 'node',
    testTimeout: 300_000,
    hookTimeout: 300_000,
    maxWorkers: 1,
  },
});
