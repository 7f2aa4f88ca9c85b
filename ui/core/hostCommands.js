// Host commands: named requests to the desktop host, answered with a JSON value or a Chinese error.
import { callHost, hostBridgeAvailable } from './hostBridge.js'

export function isDesktopHost() {
  return hostBridgeAvailable()
}

export function invokeHostCommand(name, args = {}) {
  return callHost(`command.${name}`, args ?? {})
}

// The vault the session uses inside the host: the sign-in token lives in the system's credential store.
export const sessionVault = Object.freeze({
  async getToken() {
    return { token: await invokeHostCommand('session_read') }
  },
  setToken({ token }) {
    return invokeHostCommand('session_write', { token })
  },
  clearToken() {
    return invokeHostCommand('session_clear')
  },
})
