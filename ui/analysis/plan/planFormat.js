// Price and time texts of the plan cards.
import { formatPrice } from '../../market-data/priceFormat.js'
import { positive } from './planRules.js'

export function planPrice(value, symbol) {
  const price = positive(value)
  return price === null ? '—' : formatPrice(price, symbol)
}

// An entry zone's two prices joined by " – ", else the entry.
export function entryText(plan, symbol, joiner = ' – ') {
  const zone = Array.isArray(plan?.entry_zone) ? plan.entry_zone.map(positive) : []
  if (zone.length === 2 && zone.every((price) => price !== null)) {
    return zone.map((price) => formatPrice(price, symbol)).join(joiner)
  }
  return planPrice(plan?.entry, symbol)
}

const two = (n) => String(n).padStart(2, '0')

// "2026/3/5 14:00" in local time; an invalid time gives an empty text.
export function planTime(value) {
  const ms = Date.parse(value ?? '')
  if (!Number.isFinite(ms)) return ''
  const d = new Date(ms)
  return `${d.getFullYear()}/${d.getMonth() + 1}/${d.getDate()} ${two(d.getHours())}:${two(d.getMinutes())}`
}

export function signed(value, decimals = 2) {
  const number = Number(value)
  if (!Number.isFinite(number)) return '—'
  return `${number > 0 ? '+' : ''}${number.toFixed(decimals)}`
}
