// Merging one update batch of the tick stream into the live tables. Pure apart from the
// bookkeeping maps it is handed: the tables passed in are never mutated; a table that changes is
// copied once per batch so readers redraw once per batch, not once per item.
//
// Tables: quotes = { [symbol]: ticker record }, klines = { [symbol:interval]: { [time]: kline item } }.
import { intervalSeconds, seriesKey } from './candles.js'
import { isAheadOfService, isFreshEventTime } from './serviceClock.js'
import { emptyTable, ownValue } from '../core/lookupTable.js'

export const KLINE_TIMES_KEPT = 3
const UNKNOWN_INTERVAL_SECONDS = 86_400
const LIVE_SOURCE = 'live_market_stream'

function isFiniteNumber(value) {
  return typeof value === 'number' && Number.isFinite(value)
}

function isPositive(value) {
  return isFiniteNumber(value) && value > 0
}

// ISO 8601 text of an event time in seconds, as Date#toISOString writes it. Items of one batch share
// a handful of seconds, so the date-and-time part is formatted once per second.
let isoSecond = Number.NaN
let isoPrefix = ''
function isoTime(tsSeconds) {
  const ms = Math.trunc(tsSeconds * 1000)
  const second = Math.floor(ms / 1000)
  if (second !== isoSecond) {
    isoPrefix = new Date(second * 1000).toISOString().slice(0, 19)
    isoSecond = second
  }
  return `${isoPrefix}.${String(ms - second * 1000).padStart(3, '0')}Z`
}

// A shallow, prototype-free copy of a table: symbols and series keys come from the service, and a
// symbol such as "__proto__" or "toString" must stay an ordinary (refused) name.
function copyTable(table) {
  return emptyTable(table)
}

function changeFrom(price, open24h, fallback) {
  return isPositive(open24h) ? ((price - open24h) / open24h) * 100 : fallback
}

class BatchTables {
  constructor(live) {
    this.live = live
    this.quotes = null
    this.klines = null
    this.copiedSeries = new Set()
  }

  quote(symbol) {
    return ownValue(this.quotes ?? this.live.quotes, symbol)
  }

  setQuote(symbol, record) {
    this.quotes ??= copyTable(this.live.quotes)
    this.quotes[symbol] = record
  }

  series(key) {
    return ownValue(this.klines ?? this.live.klines, key)
  }

  writableSeries(key) {
    this.klines ??= copyTable(this.live.klines)
    if (!this.copiedSeries.has(key)) {
      this.klines[key] = copyTable(ownValue(this.klines, key))
      this.copiedSeries.add(key)
    }
    return this.klines[key]
  }
}

function newestTime(series) {
  let newest = -Infinity
  for (const time in series) newest = Math.max(newest, Number(time))
  return newest
}

function keepNewestTimes(series) {
  const times = Object.keys(series)
  if (times.length <= KLINE_TIMES_KEPT) return
  times.sort((a, b) => Number(b) - Number(a))
  for (const time of times.slice(KLINE_TIMES_KEPT)) delete series[time]
}

function intervalLength(interval) {
  return ownValue(intervalSeconds, interval) ?? UNKNOWN_INTERVAL_SECONDS
}

// A candle that opens more than one interval after the service's now is not a candle yet; held, it
// would make every real candle of the series look too old.
function opensTooFarAhead(item, serviceNowMs) {
  return item.time * 1000 - serviceNowMs > intervalLength(item.interval) * 1000
}

function isStorableKline(item, held, series, serviceNowMs) {
  if (typeof item.interval !== 'string' || !isFiniteNumber(item.time)) return false
  if (opensTooFarAhead(item, serviceNowMs)) return false
  if (held && (item.event_ms <= held.event_ms || (held.closed && !item.closed))) return false
  if (!isPositive(item.close) || !isFiniteNumber(item.volume) || item.volume < 0) return false
  if (series) {
    const length = intervalLength(item.interval)
    const newest = newestTime(series)
    if (newest !== -Infinity && newest - item.time > 2 * length) return false
  }
  return true
}

function applyKline(item, tables, context) {
  const key = seriesKey(item.symbol, item.interval)
  const current = tables.series(key)
  if (!isStorableKline(item, ownValue(current, item.time), current, context.serviceNowMs)) return false
  const series = tables.writableSeries(key)
  series[item.time] = item
  keepNewestTimes(series)
  context.seriesUpdates.set(key, context.receivedAt)

  const quote = tables.quote(item.symbol)
  if (!quote || item.event_ms < (quote.event_ms ?? 0)) return false
  tables.setQuote(item.symbol, {
    ...quote,
    price: item.close,
    ts: item.ts,
    event_ms: item.event_ms,
    data_at: isoTime(item.ts),
    status: 'ready',
    age_seconds: 0,
    changePct: changeFrom(item.close, quote.open24h, quote.changePct),
    _quote_session: context.quoteSession,
    _quote_received: context.receivedAt,
  })
  context.symbolUpdates.set(item.symbol, context.receivedAt)
  return true
}

function applyTicker(item, tables, context) {
  if (!isPositive(item.price) || !isFiniteNumber(item.changePct)) return false
  const previous = tables.quote(item.symbol)
  if (previous && item.event_ms < (previous.event_ms ?? 0)) {
    // An outdated item still knows the 24-hour opening price; correct it without restamping.
    if (isPositive(item.open24h)) {
      tables.setQuote(item.symbol, {
        ...previous,
        open24h: item.open24h,
        changePct: changeFrom(previous.price, item.open24h, previous.changePct),
      })
    }
    return false
  }
  tables.setQuote(item.symbol, {
    ...previous,
    ...item,
    data_at: isoTime(item.ts),
    status: 'ready',
    age_seconds: 0,
    source: LIVE_SOURCE,
    _quote_session: context.quoteSession,
    _quote_received: context.receivedAt,
  })
  context.symbolUpdates.set(item.symbol, context.receivedAt)
  return true
}

// Merges `items` into `live` ({quotes, klines}). `context`: receivedAt (monotonic ms),
// serviceNowMs (null without a clock estimate), quoteSession, and the maps symbolUpdates and
// seriesUpdates that receive the receipt time of every accepted update.
// Answers the (possibly new) tables, whether anything changed and whether any quote was updated.
export function mergeUpdateBatch(items, live, context) {
  const tables = new BatchTables(live)
  let quoteUpdated = false
  for (const item of items) {
    if (!item || typeof item !== 'object' || typeof item.symbol !== 'string' || !item.symbol) continue
    if (!isFiniteNumber(item.event_ms) || !isFreshEventTime(item.ts, context.serviceNowMs)) continue
    if (isAheadOfService(item.event_ms, context.serviceNowMs)) continue
    const updated = item.type === 'kline' ? applyKline(item, tables, context) : applyTicker(item, tables, context)
    if (updated) quoteUpdated = true
  }
  return {
    quotes: tables.quotes ?? live.quotes,
    klines: tables.klines ?? live.klines,
    changed: tables.quotes !== null || tables.klines !== null,
    quoteUpdated,
  }
}
