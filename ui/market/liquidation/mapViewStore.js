// Cached liquidation map views: a module memory (least recently used first out) and the IndexedDB
// database `ombrix-public-map-views`, both holding at most 6 views and 8 MiB; an entry is usable for 10
// minutes. An unavailable database only costs the restart cache. Older local-storage entries are still
// read as a last fallback; nothing writes them.
import { isValidMapView, mapViewKey } from './mapView.js'
import { readItem } from '../../core/localStore.js'
import { createIndexedDbStore } from '../../core/indexedDbStore.js'

export const DATABASE_NAME = 'ombrix-public-map-views'
export const STORE_NAME = 'views'
export const MAX_ENTRIES = 6
export const MAX_TOTAL_BYTES = 8 * 1024 * 1024
export const MAX_VIEW_BYTES = 2 * 1024 * 1024
export const ENTRY_MAX_AGE_MS = 600_000
export const LEGACY_PREFIX = 'ombrix-liquidation-view:'
const memory = new Map() // key -> entry, oldest first
const views = createIndexedDbStore({ databaseName: DATABASE_NAME, storeName: STORE_NAME, keyPath: 'key' })

export function viewByteEstimate(view) {
  const heat = typeof view?.heat_u8 === 'string' ? view.heat_u8.length : 0
  const notional = typeof view?.notional_f32le === 'string' ? view.notional_f32le.length : 0
  const cols = Number.isFinite(view?.cols) ? view.cols : 0
  return heat + notional + 80 * cols + 16_384
}

export function isUsableEntry(entry, now = Date.now()) {
  if (!entry || typeof entry !== 'object') return false
  const age = now - entry.saved_at
  if (!Number.isFinite(entry.saved_at) || age < 0 || age > ENTRY_MAX_AGE_MS) return false
  return entry.key === mapViewKey(entry.data) && isValidMapView(entry.data)
}

function rememberInMemory(entry) {
  memory.delete(entry.key)
  memory.set(entry.key, entry)
  let total = 0
  for (const held of memory.values()) total += held.bytes
  for (const [key, held] of memory) {
    if (memory.size <= MAX_ENTRIES && total <= MAX_TOTAL_BYTES) break
    memory.delete(key)
    total -= held.bytes
  }
}

// Deletes, newest first kept, every record that is unusable, beyond the sixth or beyond 8 MiB in total.
function trimRecords(store, now) {
  const all = store.getAll()
  all.onsuccess = () => {
    const records = (Array.isArray(all.result) ? all.result : []).sort((a, b) => (b?.saved_at ?? 0) - (a?.saved_at ?? 0))
    let kept = 0
    let total = 0
    for (const record of records) {
      const bytes = Number.isFinite(record?.bytes) ? record.bytes : viewByteEstimate(record?.data)
      const keep = kept < MAX_ENTRIES && total + bytes <= MAX_TOTAL_BYTES && isUsableEntry(record, now)
      if (keep) {
        kept += 1
        total += bytes
      } else if (record && record.key !== undefined) store.delete(record.key)
    }
  }
}

// Puts the record, then trims the store. True when the database took the record.
async function writeRecord(entry, now) {
  try {
    await views.run('readwrite', (store) => store.put(entry))
    await views.run('readwrite', (store) => trimRecords(store, now))
    return true
  } catch {
    return false
  }
}

// Stores a view with a grid; refused (false) when it fails the view test or is over 2 MiB. The memory
// takes it at once; the returned promise settles when the database write is done (a failure is ignored).
export function storeMapView(view, now = Date.now()) {
  if (!isValidMapView(view)) return Promise.resolve(false)
  const bytes = viewByteEstimate(view)
  if (bytes > MAX_VIEW_BYTES) return Promise.resolve(false)
  const entry = { key: mapViewKey(view), data: view, saved_at: now, bytes }
  rememberInMemory(entry)
  return writeRecord(entry, now)
}

// A usable view from memory (made the newest), else nothing. Synchronous, for a first paint.
export function readMemoryMapView(key, now = Date.now()) {
  const entry = memory.get(key)
  if (!entry) return null
  if (!isUsableEntry(entry, now)) {
    memory.delete(key)
    return null
  }
  memory.delete(key)
  memory.set(key, entry)
  return entry.data
}

async function readRecord(key) {
  try {
    const request = await views.run('readonly', (store) => store.get(key))
    return request.result ?? null
  } catch {
    return null
  }
}

// Memory first, then IndexedDB (a usable record also goes into memory); null when neither has one.
export async function readCachedMapView(key, now = Date.now()) {
  const held = readMemoryMapView(key, now)
  if (held) return held
  const record = await readRecord(key)
  if (!isUsableEntry(record, now)) return null
  rememberInMemory({ ...record, bytes: viewByteEstimate(record.data) })
  return record.data
}

// The older local-storage entry for a key: {saved_at, data}, with the same 10-minute limit.
export function readLegacyMapView(key, now = Date.now()) {
  try {
    const stored = JSON.parse(readItem(LEGACY_PREFIX + key) ?? 'null')
    if (!stored || typeof stored !== 'object') return null
    return isUsableEntry({ key, data: stored.data, saved_at: stored.saved_at }, now) ? stored.data : null
  } catch {
    return null
  }
}

export function memoryKeys() {
  return [...memory.keys()]
}

// For tests and a fresh page state: forget the memory and the shared open attempt.
export function resetMapViewStore() {
  memory.clear()
  views.reset()
}
