// Desktop releases: the program's own version, the version comparison, which announced download may
// be offered, and the banner's dismissal.
import { serviceRequest } from '../core/serviceClient.js'
import { isDesktopHost } from '../core/host.js'
import { SERVICE_ORIGIN } from '../core/egressConfig.js'
import { readItem, writeItem } from '../core/localStore.js'

export const CURRENT_VERSION = '1.4.10'
export const DISMISSED_KEY = 'ombrix-desktop-update-dismissed'
export const BANNER_CHECK_MS = 900_000
export const BANNER_TIMEOUT_MS = 10_000
const VERSION_PATTERN = /^(\d+)\.(\d+)\.(\d+)$/
const INSTALLER_SUFFIX = new Map([
  ['windows', '.exe'],
  ['macos', '.dmg'],
])

function versionParts(text) {
  const match = typeof text === 'string' ? VERSION_PATTERN.exec(text) : null
  return match ? match.slice(1).map((part) => BigInt(part)) : null
}

// Both must be exactly three dot-separated numbers; the first difference decides; equal is not newer.
export function isNewerVersion(candidate, current = CURRENT_VERSION) {
  const a = versionParts(candidate)
  const b = versionParts(current)
  if (!a || !b) return false
  for (let i = 0; i < 3; i += 1) {
    if (a[i] !== b[i]) return a[i] > b[i]
  }
  return false
}

export function platformOf(userAgent = globalThis.navigator?.userAgent ?? '') {
  return /Mac/.test(userAgent) ? 'macos' : 'windows'
}

// The service's own origin: the configured one inside the host, the page's origin in a browser.
export function serviceOrigin() {
  return isDesktopHost() ? SERVICE_ORIGIN : globalThis.location?.origin ?? SERVICE_ORIGIN
}

// The platform's download URL when it may be offered, else null.
export function acceptedDownloadUrl(release, platform, origin = serviceOrigin()) {
  const entry = release?.downloads && Object.hasOwn(release.downloads, platform) ? release.downloads[platform] : null
  const text = entry?.url
  if (typeof text !== 'string') return null
  let url
  try {
    url = new URL(text)
  } catch {
    return null
  }
  if (url.origin !== origin || url.username || url.password || url.search || url.hash) return null
  if (text.includes('?') || text.includes('#')) return null
  if (!url.pathname.startsWith('/downloads/desktop/')) return null
  if (!url.pathname.endsWith(INSTALLER_SUFFIX.get(platform) ?? '\0')) return null
  return url.href
}

// The banner's offer: {version, url} or null.
export function bannerOffer(release, { platform = platformOf(), origin = serviceOrigin() } = {}) {
  if (!isNewerVersion(release?.version)) return null
  const url = acceptedDownloadUrl(release, platform, origin)
  return url ? { version: release.version, url } : null
}

export function desktopDownloadPage(origin = serviceOrigin()) {
  return new URL('/desktop/', origin).href
}

export function fetchRelease({ timeout } = {}) {
  return serviceRequest('/desktop/release', timeout ? { timeout } : {})
}

export function dismissedVersion() {
  return readItem(DISMISSED_KEY)
}

export function dismissVersion(version) {
  writeItem(DISMISSED_KEY, version, '[settings] 异常')
}
