import { defineConfig } from 'vite';
import react from '@vitejs/plugin-react';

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
    rollupOptions: { output: { inlineDynamicImports: true } },
  },
  server: { port: 5174, strictPort: true },
});
