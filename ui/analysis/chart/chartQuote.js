// The chart's quote: the REST ticker (started from the cached ticker map, at most 5 minutes old)
// overlaid by the live ticker of the same symbol.
import { readCacheEnvelope } from '../../market-data/cacheEnvelope.js'
import { loadTicker, mergeQuote } from '../../market-data/tickers.js'

export const CACHED_TICKS_KEY = 'ombrix_c_ticks'
export const CACHED_TICKS_MAX_AGE_MS = 300_000

export function cachedQuote(symbol) {
  const table = readCacheEnvelope(CACHED_TICKS_KEY, CACHED_TICKS_MAX_AGE_MS)
  if (!table || typeof table !== 'object' || !Object.hasOwn(table, symbol)) return null
  const record = table[symbol]
  return record && typeof record === 'object' && record.symbol === symbol ? record : null
}

export function fetchQuote(symbol, signal) {
  return loadTicker(symbol, { signal })
}

export function chartQuote(rest, live, symbol) {
  const base = rest?.symbol === symbol ? rest : null
  const current = live?.symbol === symbol ? live : null
  return mergeQuote(base, current)
}
