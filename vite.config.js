import { defineConfig } from 'vite'
import vue from '@vitejs/plugin-vue'
import { fileURLToPath } from 'node:url'
import uiAssets from './scripts/vite-ui-assets.mjs'
import { DEFAULT_SERVICE_ORIGIN, normalizeServiceOrigin } from './ui/core/egressConfig.js'

const here = (p) => fileURLToPath(new URL(p, import.meta.url))

// The service origin of this build: the host's CMake setting, which `make` passes in the environment.
const serviceOrigin = normalizeServiceOrigin(process.env.OMBRIX_SERVICE_ORIGIN || DEFAULT_SERVICE_ORIGIN)

// Records the origin beside the built files (service-origin.txt, not packed into the host) so that the
// host build can refuse an interface built for another origin.
function serviceOriginStamp(origin) {
  return {
    name: 'ombrix-service-origin',
    apply: 'build',
    generateBundle() {
      this.emitFile({ type: 'asset', fileName: 'service-origin.txt', source: `${origin}\n` })
    },
  }
}

export default defineConfig({
  root: here('./ui'),
  base: './',
  define: { __OMBRIX_SERVICE_ORIGIN__: JSON.stringify(serviceOrigin) },
  plugins: [vue(), uiAssets({ rootDir: here('.') }), serviceOriginStamp(serviceOrigin)],
  build: { outDir: here('./ui/dist'), emptyOutDir: true },
  test: {
    root: here('.'),
    include: ['tests/ui/**/*.test.js'],
    benchmark: { include: ['bench/ui/**/*.bench.js'] },
    environment: 'happy-dom',
  },
})
