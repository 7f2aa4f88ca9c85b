// The local cache envelope: a local-storage entry holding JSON {ts, data}, `ts` being the wall-clock
// ms of writing. Reads honour an age limit; any storage or parse failure reads as nothing and a
// failed write is dropped, so a full or blocked storage never breaks a screen.

import { localStore } from '../core/localStore.js'

export function readCacheEnvelope(key, maxAgeMs, storage = localStore()) {
  try {
    const text = storage.getItem(key)
    if (text === null || text === undefined) return null
    const envelope = JSON.parse(text)
    if (!envelope || typeof envelope !== 'object' || !Number.isFinite(envelope.ts)) return null
    return Date.now() - envelope.ts < maxAgeMs ? (envelope.data ?? null) : null
  } catch (error) {
    console.warn('[api] cache read failed', key, error?.message ?? error)
    return null
  }
}

export function writeCacheEnvelope(key, data, storage = localStore()) {
  try {
    storage.setItem(key, JSON.stringify({ ts: Date.now(), data }))
    return true
  } catch (error) {
    console.warn('[api] cache write failed', key, error?.message ?? error)
    return false
  }
}
