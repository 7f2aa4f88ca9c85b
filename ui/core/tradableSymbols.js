// The set of tradable symbols (from /symbols), kept 5 minutes after a successful load; concurrent
// callers share one load.
import { serviceRequest } from './serviceClient.js'

export const TRADABLE_TTL_MS = 300_000
let cached = null
let cachedAt = 0
let inFlight = null

export function tradableSymbols(now = Date.now()) {
  if (cached && now - cachedAt < TRADABLE_TTL_MS) return Promise.resolve(cached)
  if (inFlight) return inFlight
  inFlight = serviceRequest('/symbols')
    .then((answer) => {
      const items = Array.isArray(answer?.items) ? answer.items : []
      cached = new Set(items.map((item) => item?.symbol).filter((symbol) => typeof symbol === 'string'))
      cachedAt = Date.now()
      return cached
    })
    .finally(() => {
      inFlight = null
    })
  return inFlight
}

export function forgetTradableSymbols() {
  cached = null
  cachedAt = 0
}
