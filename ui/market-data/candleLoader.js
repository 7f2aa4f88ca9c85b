// Loading candle series: shared foreground loads that take priority over background prefetching.

import { serviceRequest } from '../core/serviceClient.js'
import { SharedRequestRunner } from './sharedRequestRunner.js'
import { isValidSeries, seriesKey } from './candles.js'
import { fetchKlines } from './klines.js'
import { cachedCandles, rememberCandles } from './candleCache.js'
import { storeCandleSnapshot } from './candleSnapshots.js'
import { localStore } from '../core/localStore.js'
import { isPageVisible } from './pageVisibility.js'

export const INVALID_SERIES_MESSAGE = '行情数据格式异常，请重试'
export const PREFETCH_FRESH_MS = 45000
const PREFETCH_DEFAULT_INTERVALS = ['15m', '1h', '4h', '1d']

const runner = new SharedRequestRunner()
let foregroundCount = 0
const foregroundWaiters = new Set()
let prefetchRun = null

function isForeground({ background, priority }) {
  return !background && priority !== 'background' && priority !== 'low'
}

function releaseWaiters() {
  for (const release of [...foregroundWaiters]) release()
  foregroundWaiters.clear()
}

async function loadSeries(symbol, interval, foreground, signal) {
  const rows = await fetchKlines(serviceRequest, symbol, interval, {
    signal,
    background: !foreground,
    priority: foreground ? 'high' : 'low',
  })
  if (!isValidSeries(rows)) throw new Error(INVALID_SERIES_MESSAGE)
  const key = seriesKey(symbol, interval)
  const entry = { at: Date.now(), rows }
  rememberCandles(key, entry)
  storeCandleSnapshot(localStore(), key, entry)
  return rows
}

export async function loadCandles(symbol, interval, { background = false, priority, signal } = {}) {
  const foreground = isForeground({ background, priority })
  if (foreground) {
    stopPrefetch()
    foregroundCount += 1
  }
  try {
    return await runner.run(
      seriesKey(symbol, interval),
      (runSignal) => loadSeries(symbol, interval, foreground, runSignal),
      signal,
    )
  } finally {
    if (foreground) {
      foregroundCount -= 1
      if (foregroundCount === 0) releaseWaiters()
    }
  }
}

function waitForForeground(run) {
  if (foregroundCount === 0 || run.controller.signal.aborted) return Promise.resolve()
  return new Promise((resolve) => {
    const release = () => {
      foregroundWaiters.delete(release)
      run.controller.signal.removeEventListener('abort', release)
      resolve()
    }
    foregroundWaiters.add(release)
    run.controller.signal.addEventListener('abort', release, { once: true })
  })
}

function prefetchIntervals(interval, intervals) {
  return [...new Set(Array.isArray(intervals) ? intervals : [interval, ...PREFETCH_DEFAULT_INTERVALS])]
}

async function runPrefetch(run, intervals) {
  const { signal } = run.controller
  try {
    for (const interval of intervals) {
      await waitForForeground(run)
      if (signal.aborted || !isPageVisible() || !run.canContinue()) return
      const cached = cachedCandles(seriesKey(run.symbol, interval))
      if (cached && Date.now() - cached.at < PREFETCH_FRESH_MS) continue
      try {
        await loadCandles(run.symbol, interval, { background: true, signal })
      } catch {
        // Background loads are best effort; the chart loads for itself when opened.
      }
    }
  } finally {
    if (prefetchRun === run) prefetchRun = null
  }
}

export function prefetchCandles(symbol, { interval = '15m', intervals, canContinue = () => true } = {}) {
  if (prefetchRun && prefetchRun.symbol === symbol && !prefetchRun.controller.signal.aborted) {
    prefetchRun.canContinue = canContinue
    return prefetchRun.promise
  }
  stopPrefetch()
  const run = { symbol, controller: new AbortController(), canContinue, promise: null }
  prefetchRun = run
  run.promise = runPrefetch(run, prefetchIntervals(interval, intervals))
  return run.promise
}

export function stopPrefetch() {
  prefetchRun?.controller.abort()
}

if (globalThis.window) {
  window.addEventListener('ombrix:unauth', stopPrefetch)
  globalThis.document?.addEventListener('visibilitychange', () => {
    if (!isPageVisible()) stopPrefetch()
  })
}
