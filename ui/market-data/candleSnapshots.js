// The snapshot store: the last few candle series kept in local storage so that charts open
// instantly after a restart. Writes are queued and done one per idle period.

import { isValidSeries, pickKlineFields } from './candles.js'
import { whenIdle } from './idle.js'
import { emptyTable, ownValue } from '../core/lookupTable.js'

export const SNAPSHOT_KEY = 'ombrix-candle-snapshots-v1'
export const SNAPSHOT_LIMIT = 12
export const SNAPSHOT_MAX_AGE_MS = 86400000
const PENDING_LIMIT = 12
const IDLE_DEADLINE_MS = 1800

const pending = new Map() // series key -> { storage, entry }
let writerScheduled = false

export function isUsableEntry(entry, now = Date.now()) {
  const at = entry?.at
  return Number.isFinite(at) && at <= now && now - at <= SNAPSHOT_MAX_AGE_MS
}

function readStore(storage) {
  try {
    const parsed = JSON.parse(storage.getItem(SNAPSHOT_KEY) ?? 'null')
    return emptyTable(parsed && typeof parsed === 'object' && !Array.isArray(parsed) ? parsed : null)
  } catch {
    return emptyTable()
  }
}

// What a write keeps of the stored series: entries young enough whose rows still pass the series test,
// so that a broken entry never takes one of the places of a valid series.
function isKeptEntry(entry, now) {
  return isUsableEntry(entry, now) && isValidSeries(entry.rows)
}

export function readCandleSnapshot(storage, key, now = Date.now()) {
  if (!storage) return null
  const entry = ownValue(readStore(storage), key)
  if (!isUsableEntry(entry, now) || !isValidSeries(entry.rows)) return null
  return { at: entry.at, rows: entry.rows.map(pickKlineFields) }
}

export function writeCandleSnapshot(storage, key, entry, now = Date.now()) {
  if (!Number.isFinite(entry?.at) || !isValidSeries(entry.rows)) return
  try {
    const store = readStore(storage)
    store[key] = { at: entry.at, rows: entry.rows.map(pickKlineFields) }
    const kept = Object.entries(store)
      .filter(([, value]) => isKeptEntry(value, now))
      .sort(([, a], [, b]) => b.at - a.at)
      .slice(0, SNAPSHOT_LIMIT)
    storage.setItem(SNAPSHOT_KEY, JSON.stringify(Object.fromEntries(kept)))
  } catch {
    // Storage full or unavailable: the snapshot is only a start-up convenience.
  }
}

function runWriter() {
  writerScheduled = false
  const first = pending.entries().next()
  if (first.done) return
  const [key, { storage, entry }] = first.value
  pending.delete(key)
  writeCandleSnapshot(storage, key, entry)
  if (pending.size) scheduleWriter()
}

function scheduleWriter() {
  if (writerScheduled) return
  writerScheduled = true
  whenIdle(runWriter, IDLE_DEADLINE_MS)
}

export function storeCandleSnapshot(storage, key, entry) {
  if (!storage || !entry) return
  pending.delete(key)
  pending.set(key, { storage, entry: { at: entry.at, rows: Array.isArray(entry.rows) ? entry.rows.slice() : entry.rows } })
  while (pending.size > PENDING_LIMIT) pending.delete(pending.keys().next().value)
  scheduleWriter()
}

export function pendingSnapshotCount() {
  return pending.size
}
