// The dashboard's restart cache: the IndexedDB database `ombrix-public-dashboard` (object store
// `channels`, keyed by `name`) with a memory mirror, and the older local-storage envelope it replaced.
// An unavailable database only costs the restart cache: reads come back empty, writes report false.

import { isKnownChannel, isValidChannelEntry } from './dashboardChannels.js'
import { readCacheEnvelope } from './cacheEnvelope.js'
import { localStore } from '../core/localStore.js'

export const DATABASE_NAME = 'ombrix-public-dashboard'
export const STORE_NAME = 'channels'
export const LEGACY_ENVELOPE_KEY = 'ombrix_public_dashboard_v1'
export const RECORD_MAX_AGE_MS = 604800000
const OPEN_DEADLINE_MS = 1000

let opening = null
const mirror = new Map() // name -> record

function openDatabase() {
  const factory = globalThis.indexedDB
  if (!factory) return Promise.resolve(null)
  return new Promise((resolve) => {
    let done = false
    const finish = (database) => {
      if (done) {
        database?.close()
        return
      }
      done = true
      clearTimeout(timer)
      resolve(database)
    }
    const timer = setTimeout(() => finish(null), OPEN_DEADLINE_MS)
    let request
    try {
      request = factory.open(DATABASE_NAME, 1)
    } catch {
      finish(null)
      return
    }
    request.onupgradeneeded = () => {
      const database = request.result
      if (!database.objectStoreNames.contains(STORE_NAME)) database.createObjectStore(STORE_NAME, { keyPath: 'name' })
    }
    request.onsuccess = () => {
      const database = request.result
      database.onversionchange = () => {
        database.close()
        opening = null
      }
      finish(database)
    }
    request.onerror = () => finish(null)
    request.onblocked = () => finish(null)
  })
}

// One open attempt is shared; a failed one is forgotten so that the next access tries again.
function database() {
  if (!opening) {
    opening = openDatabase().then((db) => {
      if (!db) opening = null
      return db
    })
  }
  return opening
}

export function isValidRecord(record, now = Date.now()) {
  if (!record || typeof record !== 'object' || !isKnownChannel(record.name)) return false
  const savedAt = record.saved_at
  if (!Number.isFinite(savedAt) || savedAt > now || now - savedAt > RECORD_MAX_AGE_MS) return false
  return isValidChannelEntry(record.value)
}

function transactionDone(transaction) {
  return new Promise((resolve, reject) => {
    transaction.oncomplete = () => resolve()
    transaction.onerror = () => reject(transaction.error)
    transaction.onabort = () => reject(transaction.error)
  })
}

async function readDatabaseRecords() {
  try {
    const db = await database()
    if (!db) return []
    const transaction = db.transaction(STORE_NAME, 'readonly')
    const request = transaction.objectStore(STORE_NAME).getAll()
    await transactionDone(transaction)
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
    const db = await database()
    if (!db) return false
    const transaction = db.transaction(STORE_NAME, 'readwrite')
    const store = transaction.objectStore(STORE_NAME)
    for (const record of records) store.put(record)
    await transactionDone(transaction)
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
  const pending = opening
  opening = null
  pending?.then((db) => db?.close())
}
