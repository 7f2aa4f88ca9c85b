// The candle memory cache (24 series, least recently used out first) in front of the snapshot store.

import { readCandleSnapshot, isUsableEntry } from './candleSnapshots.js'
import { localStore } from '../core/localStore.js'

export const MEMORY_LIMIT = 24
export const MERGED_LIMIT = 6000

const memory = new Map() // series key -> { at, rows }

export function rememberCandles(key, entry) {
  memory.delete(key)
  memory.set(key, entry)
  while (memory.size > MEMORY_LIMIT) memory.delete(memory.keys().next().value)
}

export function memoryCandles(key) {
  return memory.get(key) ?? null
}

export function cachedCandles(key, now = Date.now()) {
  const entry = memory.get(key)
  if (entry) {
    memory.delete(key)
    if (isUsableEntry(entry, now)) {
      memory.set(key, entry)
      return entry
    }
  }
  return readCandleSnapshot(localStore(), key, now)
}

// Keeps a long history when a reload brings fewer candles than the chart already holds.
export function mergeCandles(held, fresh) {
  if (!Array.isArray(held) || !Array.isArray(fresh) || held.length <= fresh.length) return fresh
  const byTime = new Map()
  for (const row of held) byTime.set(row.time, row)
  for (const row of fresh) byTime.set(row.time, row)
  const merged = [...byTime.values()].sort((a, b) => a.time - b.time)
  return merged.length > MERGED_LIMIT ? merged.slice(-MERGED_LIMIT) : merged
}
