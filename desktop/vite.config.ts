import { fileURLToPath } from 'node:url';
import react from '@vitejs/plugin-react';
import { defineConfig } from 'vite';
import { plumdialDefine } from './build-config.ts';

export default defineConfig({
  root: fileURLToPath(new URL('.', import.meta.url)),
  // Relative asset URLs work both from the shell's app://localhost/ origin and
  // from any static server, whatever path it mounts the build under.
  base: './',
  plugins: [react()],
  define: plumdialDefine(),
  server: { port: 5173, strictPort: true },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    target: 'es2022',
    // Fonts stay separate files: inlined as data URLs they would be parsed with
    // the style sheet on every start, and the per-subset unicode ranges would no
    // longer save any work.
    assetsInlineLimit: (file) => (file.endsWith('.woff2') ? false : undefined),
  },
});
