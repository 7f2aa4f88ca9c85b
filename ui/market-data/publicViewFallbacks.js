// Older cache keys that screens wrote before the public-view cache existed; read-only here.

import { readCacheEnvelope } from './cacheEnvelope.js'
import { lookupTable, ownValue } from '../core/lookupTable.js'

const FIVE_MINUTES_MS = 300000
const ONE_MINUTE_MS = 60000

function asItems(stored) {
  return Array.isArray(stored) ? { items: stored } : null
}

const fallbacks = lookupTable({
  '/v1/news/list': (query) =>
    query.get('kind') === 'crypto' ? asItems(readCacheEnvelope('ombrix_c_news_crypto', FIVE_MINUTES_MS)) : null,
  '/v1/news/macro': () => asItems(readCacheEnvelope('ombrix_c_news_macro', FIVE_MINUTES_MS)),
  '/market/longshort': (query) =>
    readCacheEnvelope(`ombrix_c_ls:${query.get('symbol') ?? ''}:${query.get('period') ?? ''}`, ONE_MINUTE_MS),
  '/market/liquidations': (query) => readCacheEnvelope(`ombrix_c_liq:${query.get('symbol') ?? ''}`, ONE_MINUTE_MS),
  '/market/fund-flows': (query) => readCacheEnvelope(`ombrix_c_flow:${query.get('period') ?? ''}`, ONE_MINUTE_MS),
})

export function readFallbackView(path) {
  const queryStart = path.indexOf('?')
  const route = queryStart < 0 ? path : path.slice(0, queryStart)
  const query = new URLSearchParams(queryStart < 0 ? '' : path.slice(queryStart + 1))
  return ownValue(fallbacks, route)?.(query) ?? null
}
