// The public-view cache: the last known answer of a public REST path, from memory or local
// storage, and a de-duplicated fetch that cools down after failures.

import { serviceRequest } from '../core/serviceClient.js'
import { readCacheEnvelope, writeCacheEnvelope } from './cacheEnvelope.js'
import { CooldownRegistry } from './cooldownRegistry.js'
import { readFallbackView } from './publicViewFallbacks.js'
import { localStore } from '../core/localStore.js'

export const VIEW_KEY_PREFIX = 'ombrix_public_view:'
export const VIEW_INDEX_KEY = 'ombrix_public_view:_index'
const VIEW_MAX_AGE_MS = 604800000
const MEMORY_LIMIT = 64
const PERSISTED_LIMIT = 64
const SHARED_FRESH_MS = 45000
const OWN_FRESH_MS = 5000
const FETCH_TIMEOUT_MS = 8000

const memory = new Map() // path -> { at, data, shared }
const inFlight = new Map() // path -> promise
export const publicViewCooldowns = new CooldownRegistry()

function evictMemory() {
  while (memory.size > MEMORY_LIMIT) memory.delete(memory.keys().next().value)
}

export function readPublicView(path) {
  const entry = memory.get(path)
  if (entry) {
    memory.delete(path)
    const age = Date.now() - entry.at
    if (age >= 0 && age < VIEW_MAX_AGE_MS) {
      memory.set(path, entry)
      return entry.data
    }
  }
  return readCacheEnvelope(VIEW_KEY_PREFIX + path, VIEW_MAX_AGE_MS) ?? readFallbackView(path)
}

function persistView(path, data) {
  const index = readCacheEnvelope(VIEW_INDEX_KEY, Infinity)
  const keys = (Array.isArray(index) ? index : []).filter((key) => typeof key === 'string' && key !== path)
  keys.push(path)
  const storage = localStore()
  for (const key of keys.slice(0, -PERSISTED_LIMIT)) {
    try {
      storage?.removeItem(VIEW_KEY_PREFIX + key)
    } catch {
      // A key that cannot be removed simply ages out on reading.
    }
  }
  writeCacheEnvelope(VIEW_KEY_PREFIX + path, data)
  writeCacheEnvelope(VIEW_INDEX_KEY, keys.slice(-PERSISTED_LIMIT))
}

export function storePublicView(path, data, shared = false) {
  memory.delete(path)
  memory.set(path, { at: Date.now(), data, shared })
  if (!shared) persistView(path, data)
  evictMemory()
}

function freshMemoryEntry(path) {
  const entry = memory.get(path)
  if (!entry) return null
  const age = Date.now() - entry.at
  return age >= 0 && age < (entry.shared ? SHARED_FRESH_MS : OWN_FRESH_MS) ? entry : null
}

async function requestView(path) {
  try {
    const data = await serviceRequest(path, { timeout: FETCH_TIMEOUT_MS })
    publicViewCooldowns.success(path)
    storePublicView(path, data)
    return data
  } catch (error) {
    publicViewCooldowns.fail(path, error)
    throw error
  }
}

export function fetchPublicView(path) {
  const pending = inFlight.get(path)
  if (pending) return pending
  const fresh = freshMemoryEntry(path)
  if (fresh) return Promise.resolve(fresh.data)
  const blockedBy = publicViewCooldowns.blocked(path)
  if (blockedBy) return Promise.reject(blockedBy)
  const request = requestView(path).finally(() => {
    if (inFlight.get(path) === request) inFlight.delete(path)
  })
  inFlight.set(path, request)
  return request
}
