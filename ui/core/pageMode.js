// Where the page runs: inside the desktop host, as a web page over HTTPS, or over plain HTTP.
import { isDesktopHost } from './host.js'

export function insideDesktopHost() {
  return Boolean(isDesktopHost())
}

export function isSecureWebPage() {
  return !insideDesktopHost() && globalThis.location?.protocol === 'https:'
}
