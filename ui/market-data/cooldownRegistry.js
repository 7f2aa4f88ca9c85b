// Per-key back-off after failures, so that no screen hammers a failing endpoint. Consecutive
// failures block the key for about 5, 10, 20, 40 and 60 s; a 429 blocks at least as long as the
// service asked. Client errors other than 429 and aborts leave no trace.

import { isAbortError } from '../core/requestErrors.js'

const BASE_MS = 2500
const CAP_MS = 60000
const MAX_COUNT = 6
const JITTER = 0.15
const DEFAULT_RETRY_AFTER_S = 60
const MIN_429_FLOOR_MS = 1000
const DEFAULT_ROWS = 128

function leavesNoTrace(error) {
  if (isAbortError(error)) return true
  const status = error?.status
  return typeof status === 'number' && status < 500 && status !== 429
}

function floorFor(error) {
  if (error?.status !== 429) return 0
  const retryAfter = Number(error.retryAfter)
  const seconds = Number.isFinite(retryAfter) ? retryAfter : DEFAULT_RETRY_AFTER_S
  return Math.max(MIN_429_FLOOR_MS, seconds * 1000)
}

export class CooldownRegistry {
  #rows = new Map() // key -> { count, until, error }
  #now
  #random
  #limit

  constructor({ now = Date.now, random = Math.random, limit = DEFAULT_ROWS } = {}) {
    this.#now = now
    this.#random = random
    this.#limit = limit
  }

  blocked(key) {
    const row = this.#rows.get(key)
    return row && this.#now() < row.until ? row.error : null
  }

  success(key) {
    this.#rows.delete(key)
  }

  fail(key, error) {
    if (leavesNoTrace(error)) return
    const count = Math.min(MAX_COUNT, (this.#rows.get(key)?.count ?? 0) + 1)
    const backOff = Math.min(CAP_MS, BASE_MS * 2 ** count)
    const duration = Math.max(floorFor(error), backOff) * (1 + this.#random() * JITTER)
    this.#rows.delete(key)
    this.#rows.set(key, { count, until: this.#now() + duration, error })
    while (this.#rows.size > this.#limit) this.#rows.delete(this.#rows.keys().next().value)
  }

  clear(predicate) {
    if (!predicate) {
      this.#rows.clear()
      return
    }
    for (const key of [...this.#rows.keys()]) if (predicate(key)) this.#rows.delete(key)
  }

  get size() {
    return this.#rows.size
  }
}
