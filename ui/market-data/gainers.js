// Gainers and losers of the last 24 hours, filtered to quotes that are ready or only delayed.
import { shallowRef } from 'vue'
import { serviceRequest } from '../core/serviceClient.js'
import { stampQuote } from './quoteSession.js'
import { quoteStatus } from './quoteStatus.js'
import { readCacheEnvelope, writeCacheEnvelope } from './cacheEnvelope.js'

export const RANK_CACHE_KEY = 'ombrix_c_rank_v2'
const RANK_CACHE_MAX_AGE_MS = 24 * 60 * 60 * 1000
const SHOWN_STATUSES = new Set(['ready', 'delayed'])

export const gainersLosers = shallowRef({ gainers: [], losers: [] })

function shownRecords(list) {
  if (!Array.isArray(list)) return []
  return list.map((record) => stampQuote(record)).filter((record) => SHOWN_STATUSES.has(quoteStatus(record)))
}

// Restores the lists kept from an earlier visit (their quotes read as cached until refreshed).
export function restoreGainersLosers() {
  const cached = readCacheEnvelope(RANK_CACHE_KEY, RANK_CACHE_MAX_AGE_MS)
  if (cached && Array.isArray(cached.gainers) && Array.isArray(cached.losers)) {
    gainersLosers.value = { gainers: cached.gainers, losers: cached.losers }
  }
  return gainersLosers.value
}

// Refreshes both lists from the service; a failure keeps the previous lists.
export async function refreshGainersLosers({ signal } = {}) {
  try {
    const answer = await serviceRequest('/gainers', { signal })
    const pair = { gainers: shownRecords(answer?.gainers), losers: shownRecords(answer?.losers) }
    gainersLosers.value = pair
    writeCacheEnvelope(RANK_CACHE_KEY, pair)
  } catch (error) {
    if (error?.name !== 'AbortError') console.warn('[api] gainers and losers failed', error?.message ?? error)
  }
  return gainersLosers.value
}
