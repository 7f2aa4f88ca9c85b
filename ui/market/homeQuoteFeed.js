// The home quote list's data: the tick cache (ticker records with the time a REST batch delivered
// them), the ticker refresh that mixes the live stream with batched REST tickers, the gainers and
// losers refresh, and their cadence. Everything it reaches outside itself comes in through `deps`,
// so the cadence can be tested with fake timers.
import { shallowRef, ref } from 'vue'
import { readCacheEnvelope, writeCacheEnvelope } from '../market-data/cacheEnvelope.js'
import { mergeQuote } from '../market-data/tickers.js'
import { wantedSymbols } from './homeQuotes.js'

export const TICK_CACHE_KEY = 'ombrix_c_ticks'
export const HOME_CONSUMER = 'home'
const TICK_CACHE_MAX_AGE_MS = 24 * 60 * 60 * 1000
const COMBINED_MIN_GAP_MS = 10_000
const TICKER_POLL_MS = 10_000
const RANK_POLL_MS = 60_000
const CLOCK_MS = 1_000
const METRICS_FRESH_MS = 60_000

function readTickCache() {
  const stored = readCacheEnvelope(TICK_CACHE_KEY, TICK_CACHE_MAX_AGE_MS)
  const table = new Map()
  if (stored && typeof stored === 'object' && !Array.isArray(stored)) {
    for (const [symbol, record] of Object.entries(stored)) {
      if (record && typeof record === 'object' && record.symbol === symbol) table.set(symbol, record)
    }
  }
  return table
}

function writeTickCache(table) {
  const plain = Object.create(null)
  for (const [symbol, record] of table) plain[symbol] = record
  writeCacheEnvelope(TICK_CACHE_KEY, plain)
}

let firstRefreshMarked = false

// deps: isActive(), isVisible(), isLiveFresh(symbol?), liveQuotes(), favourites(), ranks(),
// loadTickers(symbols), refreshRanks(), register(symbols) (replaces the "home" set), now() (wall ms),
// monotonicNow().
export function createHomeQuoteFeed(deps) {
  const tickCache = shallowRef(readTickCache())
  const loaded = ref(false)
  const clock = ref(deps.monotonicNow())
  let removed = false
  let lastCombined = -Infinity
  const timers = []

  const working = () => !removed && deps.isActive() && deps.isVisible()

  function replaceCache(next) {
    tickCache.value = next
    writeTickCache(next)
  }

  function metricsFresh(record, now) {
    return Number.isFinite(record?.quoteVolume) && Number.isFinite(record?.metricsAt) && now - record.metricsAt < METRICS_FRESH_MS && now >= record.metricsAt
  }

  function copyLivePrices(symbols) {
    const live = deps.liveQuotes() ?? {}
    const next = new Map(tickCache.value)
    for (const symbol of symbols) {
      if (Object.hasOwn(live, symbol)) next.set(symbol, mergeQuote(next.get(symbol), live[symbol]))
    }
    replaceCache(next)
  }

  async function tickerRefresh() {
    if (removed || !deps.isActive()) return
    const symbols = wantedSymbols(deps.favourites(), deps.ranks())
    if (symbols.length === 0) return
    deps.register(symbols)
    const now = deps.now()
    try {
      const cache = tickCache.value
      const allLive = symbols.every((symbol) => deps.isLiveFresh(symbol) && metricsFresh(cache.get(symbol), now))
      if (allLive) {
        copyLivePrices(symbols)
        return
      }
      const records = await deps.loadTickers(symbols)
      if (removed) return
      const deliveredAt = deps.now()
      const next = new Map(tickCache.value)
      for (const record of records) {
        if (typeof record?.symbol === 'string') next.set(record.symbol, { ...record, metricsAt: deliveredAt })
      }
      replaceCache(next)
    } catch (error) {
      if (error?.name !== 'AbortError') console.warn('[Home] 请求失败', error?.message ?? error)
    } finally {
      if (!removed) {
        loaded.value = true
        if (!firstRefreshMarked) {
          firstRefreshMarked = true
          performance.mark?.('ombrix_first_api_done')
        }
      }
    }
  }

  // Back on screen: take the list's symbols into the stream at once, whatever the refresh cadence.
  function resume() {
    if (removed || !deps.isActive()) return
    const symbols = wantedSymbols(deps.favourites(), deps.ranks())
    if (symbols.length) deps.register(symbols)
    clock.value = deps.monotonicNow()
    combinedRefresh()
  }

  function ranksRefresh() {
    if (!working()) return Promise.resolve()
    return deps.refreshRanks()
  }

  // Activation, mounting and visibility changes: both refreshes, at most once per 10 s.
  function combinedRefresh() {
    if (!working()) return
    const now = deps.now()
    if (now - lastCombined < COMBINED_MIN_GAP_MS) return
    lastCombined = now
    ranksRefresh()
      .catch(() => {})
      .then(() => tickerRefresh())
  }

  function every(ms, work) {
    timers.push(setInterval(() => working() && work(), ms))
  }

  function start() {
    every(TICKER_POLL_MS, () => {
      if (!deps.isLiveFresh()) tickerRefresh()
    })
    every(RANK_POLL_MS, () => ranksRefresh())
    every(CLOCK_MS, () => {
      clock.value = deps.monotonicNow()
    })
    combinedRefresh()
  }

  function stop() {
    removed = true
    for (const timer of timers.splice(0)) clearInterval(timer)
  }

  return { tickCache, loaded, clock, start, stop, resume, tickerRefresh, combinedRefresh }
}
