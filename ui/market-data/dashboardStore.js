// The dashboard's restart cache: the IndexedDB database `ombrix-public-dashboard` (object store
// `channels`, keyed by `name`) with a memory mirror, and the older local-storage envelope it replaced.
// An unavailable database only costs the restart cache: reads come back empty, writes report false.

import { isKnownChannel, isValidChannelEntry } from './dashboardChannels.js'
import { readCacheEnvelope } from './cacheEnvelope.js'
import { localStore } from '../core/localStore.js'
import { createIndexedDbStore } from '../core/indexedDbStore.js'

export const DATABASE_NAME = 'ombrix-public-dashboard'
export const STORE_NAME = 'channels'
export const LEGACY_ENVELOPE_KEY = 'ombrix_public_dashboard_v1'
export const RECORD_MAX_AGE_MS = 604800000

const mirror = new Map() // name -> record
const channels = createIndexedDbStore({ databaseName: DATABASE_NAME, storeName: STORE_NAME, keyPath: 'name' })

export function isValidRecord(record, now = Date.now()) {
  if (!record || typeof record !== 'object' || !isKnownChannel(record.name)) return false
  const savedAt = record.saved_at
  if (!Number.isFinite(savedAt) || savedAt > now || now - savedAt > RECORD_MAX_AGE_MS) return false
  return isValidChannelEntry(record.value)
}

async function readDatabaseRecords() {
  try {
    const request = await channels.run('readonly', (store) => store.getAll())
    return Array.isArray(request.result) ? request.result : []
  } catch {
    return []
  }
}

// Valid stored records; the memory mirror answers when it holds any.
export async function readStoredChannels(now = Date.now()) {
  if (!mirror.size) {
    for (const record of await readDatabaseRecords()) {
      if (record && typeof record.name === 'string' && !mirror.has(record.name)) mirror.set(record.name, record)
    }
  }
  return [...mirror.values()].filter((record) => isValidRecord(record, now))
}

// Writes entries ({name -> {version, data}}); true when the database took them.
export async function writeStoredChannels(entries, now = Date.now()) {
  const records = Object.entries(entries).map(([name, value]) => ({ name, value, saved_at: now }))
  if (!records.length) return true
  for (const record of records) mirror.set(record.name, record)
  try {
    await channels.run('readwrite', (store) => {
      for (const record of records) store.put(record)
    })
    return true
  } catch {
    return false
  }
}

export function readLegacyChannels() {
  const stored = readCacheEnvelope(LEGACY_ENVELOPE_KEY, RECORD_MAX_AGE_MS)
  return stored && typeof stored === 'object' && !Array.isArray(stored) ? stored : null
}

export function removeLegacyChannels() {
  try {
    localStore()?.removeItem(LEGACY_ENVELOPE_KEY)
  } catch {
    // Left in place, it is read again and migrated at the next start.
  }
}

// For tests and a fresh page state: forget the mirror and the shared open attempt.
export function resetDashboardStore() {
  mirror.clear()
  channels.reset()
}
