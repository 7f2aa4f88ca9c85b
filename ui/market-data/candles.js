// The candle (kline) record, the chart intervals and the candle start rule.
import { lookupTable, ownValue } from '../core/lookupTable.js'

export const intervalSeconds = lookupTable({
  '1m': 60,
  '3m': 180,
  '5m': 300,
  '15m': 900,
  '30m': 1800,
  '1h': 3600,
  '2h': 7200,
  '4h': 14400,
  '6h': 21600,
  '8h': 28800,
  '12h': 43200,
  '1d': 86400,
  '3d': 259200,
  '1w': 604800,
})

export const moreIntervals = Object.freeze(['1m', '3m', '5m', '30m', '2h', '6h', '8h', '12h', '3d', '1w'])
export const chartIntervals = Object.freeze(['15m', '1h', '4h', '1d', ...moreIntervals])

export const MAX_SERIES_ROWS = 1000

// The Unix epoch fell on a Thursday; shifting by four days makes weekly buckets start on Monday 00:00 UTC.
const WEEK_OFFSET_SECONDS = 345600
const DEFAULT_INTERVAL_SECONDS = 3600

export function seriesKey(symbol, interval) {
  return `${symbol}:${interval}`
}

export function candleStart(time, interval) {
  const length = ownValue(intervalSeconds, interval) ?? DEFAULT_INTERVAL_SECONDS
  const offset = interval === '1w' ? WEEK_OFFSET_SECONDS : 0
  return Math.floor((time - offset) / length) * length + offset
}

const positive = (value) => typeof value === 'number' && Number.isFinite(value) && value > 0

export function isValidKline(row) {
  if (!row || typeof row !== 'object') return false
  const { time, open, high, low, close, volume } = row
  if (!Number.isInteger(time)) return false
  if (![open, high, low, close].every(positive)) return false
  if (typeof volume !== 'number' || !Number.isFinite(volume) || volume < 0) return false
  return high >= open && high >= close && high >= low && low <= open && low <= close
}

// A clean series: 1 to 1,000 valid candles with strictly increasing times.
export function isValidSeries(rows) {
  if (!Array.isArray(rows) || rows.length < 1 || rows.length > MAX_SERIES_ROWS) return false
  let previous = -Infinity
  for (const row of rows) {
    if (!isValidKline(row) || row.time <= previous) return false
    previous = row.time
  }
  return true
}

export function pickKlineFields(row) {
  return {
    time: row.time,
    open: row.open,
    high: row.high,
    low: row.low,
    close: row.close,
    volume: row.volume,
  }
}
