import { defineConfig } from 'vitest/config';

// Browser journeys against the production build in dist/; one browser per file, files one at a time.
export default defineConfig({
  test: {
    include: ['e2e/**/*.test.ts'],
    environment: 'node',
    testTimeout: 30_000,
    hookTimeout: 30_000,
    fileParallelism: false,
    // A slow machine must not fail a journey: waits end when the page is there, not at a fixed time.
    expect: { poll: { timeout: 10_000, interval: 25 } },
  },
});
