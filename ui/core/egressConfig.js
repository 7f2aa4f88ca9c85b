// Where the host's egress goes: the service origin is fixed when the interface is built and must equal
// the host's own setting (OMBRIX_SERVICE_ORIGIN); the host refuses every other destination anyway.
const DEFAULT_SERVICE_ORIGIN = 'https://localhost:8443'

function configuredOrigin() {
  const configured = import.meta.env?.VITE_OMBRIX_SERVICE_ORIGIN
  return new URL(configured || DEFAULT_SERVICE_ORIGIN).origin
}

export const SERVICE_ORIGIN = configuredOrigin()
export const SERVICE_HOST = new URL(SERVICE_ORIGIN).host
export const TICK_SOCKET_URL = `wss://${SERVICE_HOST}/api/v1/ws/ticks`
