import { defineConfig } from 'vitest/config';

// Browser journeys against the production build in dist/; one browser per file, files one at a time.
export default defineConfig({
  test: {
    include: ['e2e/**/*.test.ts'],
    environment: 'node',
    testTimeout: 30_000,
    hookTimeout: 30_000,
    fileParallelism: false,
  },
});
