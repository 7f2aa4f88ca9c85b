// Settings of the coin logo sources: the image hosts the service's logo table may point to, and the
// built-in logo table (base asset -> https URL on those hosts), empty in this build.

const DEFAULT_LOGO_HOSTS = ['bin.bnbstatic.com', 'public.bnbstatic.com']

let logoHosts = new Set(DEFAULT_LOGO_HOSTS)

export const builtinCoinLogos = Object.freeze({})

export function allowedLogoHosts() {
  return logoHosts
}

export function setAllowedLogoHosts(hosts) {
  logoHosts = new Set((Array.isArray(hosts) ? hosts : []).map((host) => String(host).toLowerCase()))
}
