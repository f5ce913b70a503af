import react from '@vitejs/plugin-react';
import { defineConfig } from 'vitest/config';
import { plumdialDefine } from './desktop/build-config.ts';

export default defineConfig({
  plugins: [react()],
  define: plumdialDefine(),
  test: {
    environment: 'jsdom',
    include: ['desktop/src/**/*.test.{ts,tsx}'],
    setupFiles: ['desktop/src/test-setup.ts'],
    restoreMocks: true,
    unstubGlobals: true,
    // Two cores shared with the native build: a jsdom render can stall for
    // seconds under load without anything being wrong.
    testTimeout: 30_000,
  },
});
