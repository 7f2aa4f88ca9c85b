// Number and date formatters shared by the screens. Intl formatters are costly to build, so they are
// cached; short date-time texts are cached per minute.
import { storeBounded } from './boundedMap.js'

const FORMATTER_LIMIT = 24
const MINUTE_LIMIT = 256
const OFFSET_CHECK_MS = 60_000
const MINUTE_MS = 60_000

const numberFormatters = new Map()
const dateStyleFormatters = new Map()
const shortDateTime = { formatter: null, offset: null, checkedAt: 0, minutes: new Map() }

export function formatNumber(value, minimumDecimals = 0, maximumDecimals = 2) {
  const minimum = minimumDecimals
  const maximum = Math.max(minimumDecimals, maximumDecimals)
  const key = `${minimum}:${maximum}`
  const formatter =
    numberFormatters.get(key) ??
    storeBounded(
      numberFormatters,
      key,
      new Intl.NumberFormat('en-US', { minimumFractionDigits: minimum, maximumFractionDigits: maximum }),
      FORMATTER_LIMIT,
    )
  return formatter.format(Number(value))
}

function refreshShortDateTimeFormatter(now) {
  shortDateTime.checkedAt = now
  const offset = new Date(now).getTimezoneOffset()
  if (shortDateTime.formatter && offset === shortDateTime.offset) return
  shortDateTime.minutes.clear()
  shortDateTime.offset = offset
  shortDateTime.formatter = new Intl.DateTimeFormat('zh-CN', {
    month: 'numeric',
    day: 'numeric',
    hour: '2-digit',
    minute: '2-digit',
    hourCycle: 'h23',
  })
}

export function formatShortDateTime(ms) {
  const now = Date.now()
  if (!shortDateTime.formatter || now - shortDateTime.checkedAt > OFFSET_CHECK_MS) refreshShortDateTimeFormatter(now)
  const minute = Math.floor(ms / MINUTE_MS)
  const cached = shortDateTime.minutes.get(minute)
  if (cached !== undefined) return cached
  return storeBounded(shortDateTime.minutes, minute, shortDateTime.formatter.format(new Date(ms)), MINUTE_LIMIT)
}

// Service time values: seconds since the epoch, a "YYYY-MM-DD" date, or {year, month, day}; the
// calendar forms are taken at 00:00 UTC. Anything else gives NaN.
export function serviceTimeToMs(time) {
  if (typeof time === 'number') return time * 1000
  if (typeof time === 'string') {
    const match = /^(\d{4})-(\d{2})-(\d{2})$/.exec(time)
    return match ? Date.UTC(Number(match[1]), Number(match[2]) - 1, Number(match[3])) : NaN
  }
  if (time && typeof time === 'object') return Date.UTC(Number(time.year), Number(time.month) - 1, Number(time.day))
  return NaN
}

const DATE_STYLE_OPTIONS = [
  { year: 'numeric' },
  { month: 'short' },
  { day: 'numeric' },
  { hour: '2-digit', minute: '2-digit', hourCycle: 'h23' },
  { hour: '2-digit', minute: '2-digit', second: '2-digit', hourCycle: 'h23' },
]

export function formatDateStyle(time, style, locale) {
  const options = DATE_STYLE_OPTIONS[style]
  const ms = serviceTimeToMs(time)
  if (!options || !Number.isFinite(ms)) return ''
  const key = `${locale}:${style}`
  const formatter =
    dateStyleFormatters.get(key) ??
    storeBounded(dateStyleFormatters, key, new Intl.DateTimeFormat(locale, { ...options, timeZone: 'UTC' }), FORMATTER_LIMIT)
  return formatter.format(new Date(ms))
}

const twoDigits = (value) => String(value).padStart(2, '0')
const YEAR_MARK = '年'
const MONTH_MARK = '月'

export function formatCompactDateTime(time) {
  const ms = serviceTimeToMs(time)
  if (!Number.isFinite(ms)) return ''
  const date = new Date(ms)
  const year = twoDigits(date.getUTCFullYear() % 100)
  const clock = `${twoDigits(date.getUTCHours())}:${twoDigits(date.getUTCMinutes())}`
  return `${year}${YEAR_MARK}${date.getUTCMonth() + 1}${MONTH_MARK}${date.getUTCDate()} ${clock}`
}
