// Sparkline series (the last 25 hourly candles of a symbol): memory table, local cache and a small
// low-priority request queue shared by every sparkline on screen.

import { serviceRequest } from '../core/serviceClient.js'
import { SharedRequestRunner } from './sharedRequestRunner.js'
import { readCacheEnvelope, writeCacheEnvelope } from './cacheEnvelope.js'
import { TaskQueue } from './taskQueue.js'

export const SPARK_KEY_PREFIX = 'ombrix_c_spark:'
const SPARK_MAX_AGE_MS = 604800000
const SPARK_FRESH_MS = 300000
const MEMORY_LIMIT = 192
const PREFETCH_LIMIT = 32
const REQUEST_TIMEOUT_MS = 8000

const memory = new Map() // symbol -> { at, rows }
const runner = new SharedRequestRunner()
const queue = new TaskQueue(2)

export function readSparkline(symbol) {
  return memory.get(symbol) ?? readCacheEnvelope(SPARK_KEY_PREFIX + symbol, SPARK_MAX_AGE_MS)
}

export function storeSparkline(symbol, series, persist = true) {
  if (!Array.isArray(series?.rows) || series.rows.length < 2) return
  memory.delete(symbol)
  memory.set(symbol, series)
  while (memory.size > MEMORY_LIMIT) memory.delete(memory.keys().next().value)
  if (persist) writeCacheEnvelope(SPARK_KEY_PREFIX + symbol, series)
}

function sparklinePath(symbol) {
  return `/klines?symbol=${encodeURIComponent(symbol)}&interval=1h&limit=25`
}

async function fetchSparkline(symbol, signal) {
  const rows = await queue.push(
    () => serviceRequest(sparklinePath(symbol), { signal, priority: 'low', timeout: REQUEST_TIMEOUT_MS }),
    signal,
  )
  const series = { at: Date.now(), rows }
  storeSparkline(symbol, series)
  return series
}

export function loadSparkline(symbol, signal) {
  const stored = readSparkline(symbol)
  const age = Date.now() - (stored?.at ?? -Infinity)
  if (stored && age >= 0 && age < SPARK_FRESH_MS) return Promise.resolve(stored)
  return runner.run(symbol, (runSignal) => fetchSparkline(symbol, runSignal), signal)
}

export function prefetchSparklines(symbols) {
  const unique = [...new Set(Array.isArray(symbols) ? symbols : [])].slice(0, PREFETCH_LIMIT)
  for (const symbol of unique) loadSparkline(symbol).catch(() => {})
}
