// Addresses of the service's own web pages (terms, privacy). In a browser they share the page's
// origin; inside the desktop host they live on the service origin and open in the system browser.
import { isDesktopHost } from '../core/host.js'
import { SERVICE_ORIGIN } from '../core/egressConfig.js'

export function servicePageUrl(path) {
  return isDesktopHost() ? new URL(path, SERVICE_ORIGIN).href : path
}
