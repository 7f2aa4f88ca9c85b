// Bundles the desktop test probe into one classic script (the test host injects it as a user script).
import { defineConfig } from 'vite'
import { fileURLToPath } from 'node:url'

const here = (p) => fileURLToPath(new URL(p, import.meta.url))

export default defineConfig({
  configFile: false,
  logLevel: 'warn',
  define: { 'process.env.NODE_ENV': JSON.stringify('production') },
  build: {
    outDir: process.env.OMBRIX_PROBE_OUT_DIR ?? here('../../../build/tests/desktop/probe'),
    emptyOutDir: true,
    minify: false,
    lib: { entry: here('./probe.js'), formats: ['iife'], name: 'OmbrixProbe', fileName: () => 'probe.js' },
  },
})
