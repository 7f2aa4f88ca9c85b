// Candle prefetch for a symbol the user is about to open, keyed by symbol and timeframe.
import { shell, screenInstances, handoff } from './shellState.js'
import { loadCandles } from '../market-data/candleLoader.js'
import { memoryCandles } from '../market-data/candleCache.js'
import { seriesKey } from '../market-data/candles.js'

export const FRESH_CANDLES_MS = 45_000

let running = null

export function prefetchTimeframe() {
  return screenInstances.ai?.currentPeriod?.() || handoff.context?.timeframe || '15m'
}

export function prefetchCandles(symbol = shell.symbol) {
  const timeframe = prefetchTimeframe()
  const key = seriesKey(symbol, timeframe)
  if (running?.key === key) return
  const held = memoryCandles(key)
  if (held && Date.now() - held.at < FRESH_CANDLES_MS) return
  running?.controller.abort()
  const task = { key, controller: new AbortController() }
  running = task
  loadCandles(symbol, timeframe, { signal: task.controller.signal })
    .catch(() => {})
    .finally(() => {
      if (running === task) running = null
    })
}

export function abortCandlePrefetch() {
  running?.controller.abort()
  running = null
}
