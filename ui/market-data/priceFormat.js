// Price and percentage display. Prices get fixed decimals per symbol so a quote never jitters in width.
import { lookupTable, ownValue } from '../core/lookupTable.js'

const FIXED_DECIMALS = lookupTable({
  BTCUSDT: 1, ETHUSDT: 2, BNBUSDT: 1, SOLUSDT: 2, XRPUSDT: 4,
  DOGEUSDT: 5, ADAUSDT: 4, TRXUSDT: 5, LINKUSDT: 3, SHIBUSDT: 8,
  AVAXUSDT: 3, DOTUSDT: 3, LTCUSDT: 2, ATOMUSDT: 3, NEARUSDT: 3,
  ARBUSDT: 4, OPUSDT: 4, SUIUSDT: 4, TONUSDT: 3, PEPEUSDT: 10,
})
const MIN_DECIMALS = 2
const MAX_DECIMALS = 10
const MAX_FORMATTERS = 24
const MISSING = '—'

const formatters = new Map()

function isFiniteNumber(value) {
  return typeof value === 'number' && Number.isFinite(value)
}

function numberFormatter(minDecimals, maxDecimals) {
  const key = `${minDecimals}:${maxDecimals}`
  let formatter = formatters.get(key)
  if (!formatter) {
    if (formatters.size >= MAX_FORMATTERS) formatters.delete(formatters.keys().next().value)
    formatter = new Intl.NumberFormat('en-US', {
      minimumFractionDigits: minDecimals,
      maximumFractionDigits: maxDecimals,
      useGrouping: true,
    })
    formatters.set(key, formatter)
  }
  return formatter
}

export function pricePrecision(price, symbol) {
  const fixed = ownValue(FIXED_DECIMALS, symbol)
  if (fixed !== undefined) return fixed
  if (!isFiniteNumber(price) || price <= 0) return MIN_DECIMALS
  const decimals = 5 - Math.floor(Math.log10(price))
  return Math.min(MAX_DECIMALS, Math.max(MIN_DECIMALS, decimals))
}

export function formatPrice(price, symbol) {
  if (!isFiniteNumber(price)) return MISSING
  const decimals = pricePrecision(price, symbol)
  return numberFormatter(decimals, decimals).format(price)
}

export function formatPercent(value) {
  if (!isFiniteNumber(value)) return MISSING
  return `${value >= 0 ? '+' : ''}${value.toFixed(2)}%`
}
