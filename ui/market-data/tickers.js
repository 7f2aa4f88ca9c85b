// Ticker records from the service: batch loading, the single-symbol quote and merging a REST quote
// with the live record of the tick stream.
import { serviceRequest } from '../core/serviceClient.js'
import { stampQuote } from './quoteSession.js'
import { SharedRequestRunner } from './sharedRequestRunner.js'

const BATCH_SIZE = 20
const BATCH_CONCURRENCY = 3
const REST_ONLY_FIELDS = ['quoteVolume', 'high', 'low', 'high24h', 'low24h']

function uniqueInOrder(values) {
  return [...new Set(values)]
}

// The stream wins for price, change and time; the REST record keeps supplying turnover and range.
export function mergeQuote(base, live) {
  if (!live) return base ?? null
  const usableBase = base && base.symbol === live.symbol ? base : null
  const merged = { ...usableBase, ...live, data_status: live.data_status ?? null }
  if (usableBase) {
    for (const field of REST_ONLY_FIELDS) {
      if (live[field] == null && usableBase[field] != null) merged[field] = usableBase[field]
    }
  }
  return merged
}

// Loads tickers in batches of `batchSize` with at most `concurrency` requests at a time. A failed
// batch is skipped; the call fails only when every batch failed.
export async function fetchTickerBatches(symbols, fetchBatch, batchSize = BATCH_SIZE, concurrency = BATCH_CONCURRENCY) {
  const unique = uniqueInOrder(symbols)
  const batches = []
  for (let i = 0; i < unique.length; i += batchSize) batches.push(unique.slice(i, i + batchSize))
  const records = []
  const errors = []
  let next = 0
  const worker = async () => {
    while (next < batches.length) {
      const batch = batches[next++]
      try {
        const answer = await fetchBatch(batch)
        if (Array.isArray(answer)) records.push(...answer)
      } catch (error) {
        errors.push(error)
      }
    }
  }
  await Promise.all(Array.from({ length: Math.min(concurrency, batches.length) }, worker))
  if (batches.length > 0 && errors.length === batches.length) throw errors[0]
  if (errors.length) console.warn('[api] ticker batches partly failed', errors.length, 'of', batches.length)
  return records
}

function tickersPath(batch) {
  return `/tickers?symbols=${batch.map(encodeURIComponent).join(',')}`
}

const tickerRequests = new SharedRequestRunner()

// Stamped ticker records for the symbols; identical requests in flight are shared.
export function loadTickers(symbols, { signal } = {}) {
  const unique = uniqueInOrder(symbols)
  const key = [...unique].sort().join(',')
  return tickerRequests.run(
    key,
    // Each batch is stamped at its own receipt: a slow batch must not make the others look younger.
    (workSignal) =>
      fetchTickerBatches(unique, async (batch) => {
        const answer = await serviceRequest(tickersPath(batch), { signal: workSignal })
        return Array.isArray(answer) ? answer.map((record) => stampQuote(record)) : answer
      }),
    signal,
  )
}

// One stamped ticker record.
export async function loadTicker(symbol, { signal } = {}) {
  const record = await serviceRequest(`/ticker?symbol=${encodeURIComponent(symbol)}`, { signal })
  return stampQuote(record)
}
