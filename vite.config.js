import { defineConfig } from 'vite'
import vue from '@vitejs/plugin-vue'
import { fileURLToPath } from 'node:url'
import uiAssets from './scripts/vite-ui-assets.mjs'

const here = (p) => fileURLToPath(new URL(p, import.meta.url))

export default defineConfig({
  root: here('./ui'),
  base: './',
  plugins: [vue(), uiAssets({ rootDir: here('.') })],
  build: { outDir: here('./ui/dist'), emptyOutDir: true },
  test: {
    root: here('.'),
    include: ['tests/ui/**/*.test.js'],
    benchmark: { include: ['bench/ui/**/*.bench.js'] },
    environment: 'happy-dom',
  },
})
