import { availableParallelism } from 'node:os';
import { defineConfig } from 'vitest/config';

// Browser journeys against the production build in dist/. Files are independent (each starts its own
// page server and browser, each journey its own context), so they run side by side; a few at a time
// only, because every file holds a whole browser.
const files = Math.max(2, Math.min(4, Math.floor(availableParallelism() / 2)));

export default defineConfig({
  test: {
    include: ['e2e/**/*.test.ts'],
    environment: 'node',
    testTimeout: 60_000,
    hookTimeout: 60_000,
    fileParallelism: true,
    maxWorkers: files,
    // A slow machine must not fail a journey: waits end when the page is there, not at a fixed time.
    expect: { poll: { timeout: 20_000, interval: 25 } },
  },
});
