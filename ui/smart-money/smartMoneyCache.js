// The smart-money client's two cache levels. Memory: at most 64 values keyed by account key and path,
// least recently used first out, never aged (only a clock that went backwards drops a value).
// Persistent: local storage under "ombrix-sm-cache:<e-mail>:<path>" as {ts, data}, read with a
// time-to-live of 24 h for feed pages and 5 min otherwise, with a per-account index of the last 16
// written keys. Storage failures are swallowed.
import { localStore } from '../core/localStore.js'

const MEMORY_LIMIT = 64
const PERSISTED_LIMIT = 16
const FEED_TTL_MS = 86_400_000
const OTHER_TTL_MS = 300_000
const INDEX_TTL_MS = 86_400_000
const PREFIX = 'ombrix-sm-cache:'

function persistentTtl(path) {
  return path.startsWith('feed?') ? FEED_TTL_MS : OTHER_TTL_MS
}

function storageKey(email, path) {
  return `${PREFIX}${email}:${path}`
}

function indexKey(email) {
  return `${PREFIX}${email}:_index`
}

// {ts, data} of a stored envelope younger than `ttl`, else null.
function readEnvelope(key, ttl, now) {
  try {
    const text = localStore()?.getItem(key)
    if (text === null || text === undefined) return null
    const envelope = JSON.parse(text)
    if (!envelope || typeof envelope !== 'object' || !Number.isFinite(envelope.ts)) return null
    const age = now - envelope.ts
    return age >= 0 && age < ttl && envelope.data !== undefined && envelope.data !== null ? envelope : null
  } catch {
    return null
  }
}

function writeEnvelope(key, data, now) {
  try {
    localStore()?.setItem(key, JSON.stringify({ ts: now, data }))
    return true
  } catch {
    return false
  }
}

function removeStored(key) {
  try {
    localStore()?.removeItem(key)
  } catch {
    // A blocked storage keeps its entry; it ages out by its time-to-live.
  }
}

export class SmartMoneyCache {
  #memory = new Map() // `${accountKey}:${path}` -> { path, value, storedAt, snapshot }
  #now

  constructor({ now = Date.now } = {}) {
    this.#now = now
  }

  // The memory entry for (account, path), moved to the back; null when missing or from the future.
  entry(accountKey, path) {
    const key = `${accountKey}:${path}`
    const entry = this.#memory.get(key)
    if (!entry) return null
    this.#memory.delete(key)
    if (this.#now() < entry.storedAt) return null
    this.#memory.set(key, entry)
    return entry
  }

  // Memory first, then local storage (copied into memory with its stored time).
  read(accountKey, email, path) {
    const entry = this.entry(accountKey, path)
    if (entry) return entry.value
    const envelope = readEnvelope(storageKey(email, path), persistentTtl(path), this.#now())
    if (!envelope) return null
    this.#remember(accountKey, path, envelope.data, envelope.ts, false)
    return envelope.data
  }

  store(accountKey, email, path, value, { persist = true, snapshot = false } = {}) {
    const now = this.#now()
    this.#remember(accountKey, path, value, now, snapshot)
    if (persist && email) this.#persist(email, path, value, now)
  }

  #remember(accountKey, path, value, storedAt, snapshot) {
    const key = `${accountKey}:${path}`
    this.#memory.delete(key)
    this.#memory.set(key, { path, value, storedAt, snapshot })
    while (this.#memory.size > MEMORY_LIMIT) this.#memory.delete(this.#memory.keys().next().value)
  }

  #readIndex(email) {
    const envelope = readEnvelope(indexKey(email), INDEX_TTL_MS, this.#now())
    return Array.isArray(envelope?.data) ? envelope.data.filter((key) => typeof key === 'string') : []
  }

  #persist(email, path, value, now) {
    const key = storageKey(email, path)
    if (!writeEnvelope(key, value, now)) return
    const keys = this.#readIndex(email).filter((stored) => stored !== key)
    keys.push(key)
    const dropped = keys.splice(0, Math.max(0, keys.length - PERSISTED_LIMIT))
    for (const stale of dropped) removeStored(stale)
    writeEnvelope(indexKey(email), keys, now)
  }

  // Drops every value whose path matches, from memory and (through the index) from local storage.
  drop(email, matches) {
    for (const [key, entry] of [...this.#memory]) if (matches(entry.path)) this.#memory.delete(key)
    if (!email) return
    const prefix = `${PREFIX}${email}:`
    const keys = this.#readIndex(email)
    const kept = []
    for (const key of keys) {
      if (key.startsWith(prefix) && matches(key.slice(prefix.length))) removeStored(key)
      else kept.push(key)
    }
    if (kept.length !== keys.length) writeEnvelope(indexKey(email), kept, this.#now())
  }

  clearMemory() {
    this.#memory.clear()
  }

  get size() {
    return this.#memory.size
  }
}
