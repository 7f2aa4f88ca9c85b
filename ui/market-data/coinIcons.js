// Coin logos: the service's logo table (refreshed at most once an hour, filtered to https PNGs on
// the allowed image hosts), the icon files shipped with the interface and the built-in table.

import { shallowRef } from 'vue'
import { serviceRequest } from '../core/serviceClient.js'
import { baseAsset } from './symbols.js'
import { readCacheEnvelope, writeCacheEnvelope } from './cacheEnvelope.js'
import { allowedLogoHosts, builtinCoinLogos } from './coinLogoSettings.js'
import { localIconFor } from './localIconIndex.js'
import { emptyTable, ownValue } from '../core/lookupTable.js'

export const COIN_ICONS_KEY = 'ombrix_c_coin_icons'
const CACHE_MAX_AGE_MS = 604800000
const REFRESH_INTERVAL_MS = 3600000
const LOGO_KEY = /^[A-Z0-9]{1,32}$/

export function isAllowedLogoUrl(text) {
  let url
  try {
    url = new URL(text)
  } catch {
    return false
  }
  return (
    url.protocol === 'https:' &&
    allowedLogoHosts().has(url.hostname.toLowerCase()) &&
    !url.username &&
    !url.password &&
    (url.port === '' || url.port === '443') &&
    url.pathname.endsWith('.png')
  )
}

export function filterLogoTable(logos) {
  const kept = emptyTable()
  if (!logos || typeof logos !== 'object' || Array.isArray(logos)) return kept
  for (const [key, url] of Object.entries(logos)) {
    if (LOGO_KEY.test(key) && typeof url === 'string' && isAllowedLogoUrl(url)) kept[key] = url
  }
  return kept
}

const serviceLogos = shallowRef(filterLogoTable(readCacheEnvelope(COIN_ICONS_KEY, CACHE_MAX_AGE_MS)?.logos))
let lastSuccess = -Infinity
let refreshing = null

export function coinIconCandidates(symbol) {
  const base = baseAsset(symbol).toUpperCase()
  if (!base) return []
  const service = ownValue(serviceLogos.value, base)
  const builtin = ownValue(builtinCoinLogos, base)
  const candidates = [
    service && service !== builtin ? service : null,
    localIconFor(base),
    service,
    builtin,
  ]
  return [...new Set(candidates.filter(Boolean))]
}

async function refresh() {
  try {
    const answer = await serviceRequest('/market/coin-icons')
    const logos = filterLogoTable(answer?.logos)
    serviceLogos.value = logos
    lastSuccess = Date.now()
    writeCacheEnvelope(COIN_ICONS_KEY, { logos })
  } catch (error) {
    console.warn('[api] coin logo refresh failed', error?.message ?? error)
  } finally {
    refreshing = null
  }
}

export function refreshCoinIcons() {
  if (refreshing) return refreshing
  const age = Date.now() - lastSuccess
  if (age >= 0 && age < REFRESH_INTERVAL_MS) return Promise.resolve()
  refreshing = refresh()
  return refreshing
}
