// Number and time texts of the smart-money records. Two US-dollar formats exist and are kept apart:
// the clue format ("1.2 万 USD") used by cards and the wallet page, and the screen format ("$1.2万")
// of the smart-money screen's lists.
import { formatNumber, formatShortDateTime } from '../core/formatters.js'
import { t } from '../i18n/index.js'

const MINUS = '\u2212'
const MISSING = '—'
const YI = 1e8
const WAN = 1e4

// A number from a service value; null for null, empty text and anything not finite.
export function amountValue(value) {
  if (value === null || value === undefined || value === '' || typeof value === 'boolean') return null
  const number = typeof value === 'number' ? value : typeof value === 'string' ? Number(value.trim()) : NaN
  return Number.isFinite(number) ? number : null
}

function signOf(number, signed) {
  if (number < 0) return MINUS
  return signed && number > 0 ? '+' : ''
}

// Clue format: "—", "−", "+" when asked, 亿 with 2 decimals, 万 with 1, else whole numbers; " USD".
export function formatClueUsd(value, { signed = false } = {}) {
  const number = amountValue(value)
  if (number === null) return MISSING
  const size = Math.abs(number)
  let body
  if (size >= YI) body = `${(size / YI).toFixed(2)} 亿`
  else if (size >= WAN) body = `${(size / WAN).toFixed(1)} 万`
  else body = formatNumber(size, 0, 0)
  return `${signOf(number, signed)}${body} USD`
}

// Screen format of the smart-money lists: "$", 亿 with 2 decimals, 万 with 1 (no space), else up to 2.
export function formatScreenUsd(value, { signed = false } = {}) {
  const number = amountValue(value)
  if (number === null) return MISSING
  const size = Math.abs(number)
  let body
  if (size >= YI) body = `${(size / YI).toFixed(2)}亿`
  else if (size >= WAN) body = `${(size / WAN).toFixed(1)}万`
  else body = formatNumber(size, 0, 2)
  return `${signOf(number, signed)}$${body}`
}

export function formatWinRate(value) {
  const number = amountValue(value)
  return number === null ? MISSING : `${(number * 100).toFixed(1)}%`
}

// Epoch ms of a service time (ISO text or epoch ms), NaN when it does not parse.
export function timeMs(value) {
  if (typeof value === 'number') return Number.isFinite(value) ? value : NaN
  if (typeof value !== 'string' || !value.trim()) return NaN
  return Date.parse(value)
}

export function relativeTime(value, now = Date.now()) {
  const at = timeMs(value)
  if (!Number.isFinite(at) || !Number.isFinite(now)) return MISSING
  const seconds = Math.max(0, (now - at) / 1000)
  if (seconds < 60) return t('刚刚')
  if (seconds < 3600) return t(`${Math.floor(seconds / 60)} 分钟前`)
  if (seconds < 86400) return t(`${Math.floor(seconds / 3600)} 小时前`)
  return t(`${Math.floor(seconds / 86400)} 天前`)
}

// "本地时间 UTC+8", "UTC+5:30", "UTC−3" for the zone the page runs in at `at`.
export function zoneLabel(at = Date.now()) {
  const offset = -new Date(at).getTimezoneOffset()
  const sign = offset < 0 ? MINUS : '+'
  const hours = Math.floor(Math.abs(offset) / 60)
  const minutes = Math.abs(offset) % 60
  const suffix = minutes ? `${hours}:${String(minutes).padStart(2, '0')}` : String(hours)
  return t(`本地时间 UTC${sign}${suffix}`)
}

export function fullTime(value) {
  const at = timeMs(value)
  return Number.isFinite(at) ? formatShortDateTime(at) : MISSING
}

export function fullTimeTitle(value) {
  const at = timeMs(value)
  return Number.isFinite(at) ? `${formatShortDateTime(at)} · ${zoneLabel(at)}` : MISSING
}
