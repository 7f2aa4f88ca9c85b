// Every REST call of the interface. Inside the desktop host the request goes out through the host's
// HTTP egress (service origin, /api/ only, redirects never followed); in a browser it is the page's
// own fetch against its own origin.
import { isDesktopHost } from './host.js'
import { SERVICE_ORIGIN } from './egressConfig.js'

export const UNSUPPORTED_PATH = '请求地址不支持'

let binding = null

function httpBinding() {
  binding ??= import('./egressHttp.js').catch((error) => {
    binding = null
    throw error
  })
  return binding
}

export async function hostFetch(path, init = {}) {
  if (!isDesktopHost()) return fetch(path, init)
  if (typeof path !== 'string' || !path.startsWith('/api/')) throw new Error(UNSUPPORTED_PATH)
  const { egressFetch } = await httpBinding()
  return egressFetch(SERVICE_ORIGIN + path, { ...init, maxRedirections: 0 })
}
