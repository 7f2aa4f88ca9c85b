// Settings of the coin logo sources: the image hosts the service's logo table may point to (the
// exchange's image CDN; a build can name others with VITE_OMBRIX_LOGO_HOSTS, comma-separated), and
// the built-in logo table (base asset -> https URL on those hosts), empty in this build.

import { lookupTable } from '../core/lookupTable.js'

const DEFAULT_LOGO_HOSTS = ['bin.bnbstatic.com', 'public.bnbstatic.com']

function hostList(text) {
  return String(text)
    .split(',')
    .map((host) => host.trim().toLowerCase())
    .filter(Boolean)
}

const configured = import.meta.env?.VITE_OMBRIX_LOGO_HOSTS
let logoHosts = new Set(configured ? hostList(configured) : DEFAULT_LOGO_HOSTS)

export const builtinCoinLogos = lookupTable({})

export function allowedLogoHosts() {
  return logoHosts
}

export function setAllowedLogoHosts(hosts) {
  logoHosts = new Set((Array.isArray(hosts) ? hosts : []).flatMap(hostList))
}
