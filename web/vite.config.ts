import { defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';

// Dates in tests read in the time zone the page is built for.
process.env.TZ = 'Asia/Seoul';

// One HTML document, one script, one style sheet, nothing inline: the host serves exactly these.
export default defineConfig({
  plugins: [react()],
  base: '/',
  build: {
    outDir: '../dist',
    emptyOutDir: true,
    assetsInlineLimit: 0,
    modulePreload: false,
    cssCodeSplit: false,
    rolldownOptions: {
      output: {
        codeSplitting: false,
        entryFileNames: 'assets/index-[hash].js',
        assetFileNames: 'assets/index-[hash][extname]',
      },
    },
  },
  server: { port: 5174, strictPort: true },
  test: {
    include: ['src/**/*.test.{ts,tsx}'],
    environment: 'node',
  },
});
