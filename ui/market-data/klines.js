// Raw candle requests: GET /klines with one smaller retry when the network hiccups.

import { isAbortError } from '../core/requestErrors.js'

export const KLINE_LIMIT = 500
export const KLINE_RETRY_LIMIT = 250
const FOREGROUND_TIMEOUT_MS = 15000
const BACKGROUND_TIMEOUT_MS = 8000
const RETRY_TIMEOUT_MS = 12000
const TRANSIENT_STATUSES = new Set([502, 503, 504])
const TRANSIENT_MESSAGE = /超时|网络|Failed to fetch|fetch failed|network|connection|timeout/i

export function klinesPath(symbol, interval, limit, before) {
  let path = `/klines?symbol=${encodeURIComponent(symbol)}&interval=${encodeURIComponent(interval)}&limit=${limit}`
  if (before != null) path += `&before=${encodeURIComponent(before)}`
  return path
}

export function isTransientFailure(error) {
  const status = error?.status
  if (error instanceof TypeError || error?.name === 'TypeError') return true
  if (status == null) return TRANSIENT_MESSAGE.test(String(error?.message ?? ''))
  return TRANSIENT_STATUSES.has(status)
}

export async function fetchKlines(serviceCall, symbol, interval, { signal, background = false, priority = 'high' } = {}) {
  const request = (limit, timeout) => serviceCall(klinesPath(symbol, interval, limit), { signal, priority, timeout })
  try {
    return await request(KLINE_LIMIT, background ? BACKGROUND_TIMEOUT_MS : FOREGROUND_TIMEOUT_MS)
  } catch (error) {
    if (signal?.aborted || isAbortError(error) || background || !isTransientFailure(error)) throw error
  }
  return request(KLINE_RETRY_LIMIT, RETRY_TIMEOUT_MS)
}
