// Where the host's egress goes. The service origin is one build setting, the CMake cache variable
// OMBRIX_SERVICE_ORIGIN: `make` hands it to the interface build (vite.config.js), which compiles it in
// here, and the host build refuses to pack an interface built for another origin. Modules run outside
// the build (tests under Node) get the default, which is also the host's default.
export const DEFAULT_SERVICE_ORIGIN = 'https://localhost:8443'

// The origin as browsers write it (lower case, no default port, an IPv6 address in brackets); throws
// on anything that is not a bare https origin.
export function normalizeServiceOrigin(text) {
  const url = new URL(text)
  if (url.protocol !== 'https:' || url.username || url.password || url.pathname !== '/' || url.search || url.hash) {
    throw new Error(`the service origin must be a bare https origin: ${text}`)
  }
  return url.origin
}

/* global __OMBRIX_SERVICE_ORIGIN__ */
const built = typeof __OMBRIX_SERVICE_ORIGIN__ === 'string' ? __OMBRIX_SERVICE_ORIGIN__ : DEFAULT_SERVICE_ORIGIN

export const SERVICE_ORIGIN = normalizeServiceOrigin(built)
export const SERVICE_HOST = new URL(SERVICE_ORIGIN).host
export const TICK_SOCKET_URL = `wss://${SERVICE_HOST}/api/v1/ws/ticks`
