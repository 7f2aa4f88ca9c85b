// Texts of the liquidation map: prices with the decimals of the tick size, amounts as compact numbers in
// USDT, and times in Beijing time (the English interface in British order).
const MAP_ZONE = 'Asia/Shanghai'
const DEFAULT_DECIMALS = 4
const MAX_DECIMALS = 12
const LONG_WINDOWS = new Set(['3d', '7d'])
const formatters = new Map()

function cached(key, build) {
  let formatter = formatters.get(key)
  if (!formatter) {
    formatter = build()
    formatters.set(key, formatter)
  }
  return formatter
}

export function priceDecimals(tickSize) {
  if (!(Number.isFinite(tickSize) && tickSize > 0)) return DEFAULT_DECIMALS
  return Math.max(0, Math.min(MAX_DECIMALS, Math.ceil(-Math.log10(tickSize) - 1e-9)))
}

export function formatMapPrice(price, tickSize) {
  if (!Number.isFinite(price)) return '—'
  const decimals = priceDecimals(tickSize)
  const formatter = cached(`price:${decimals}`, () => new Intl.NumberFormat('en-US', { maximumFractionDigits: decimals }))
  return formatter.format(price)
}

const AMOUNT_LOCALES = { en: 'en-US', 'zh-Hant': 'zh-TW', 'zh-Hans': 'zh-CN' }

export function formatMapAmount(value, language = 'zh-Hans') {
  if (!Number.isFinite(value)) return '—'
  const locale = AMOUNT_LOCALES[language] ?? 'zh-CN'
  const formatter = cached(`amount:${locale}`, () =>
    new Intl.NumberFormat(locale, { notation: 'compact', maximumFractionDigits: 2 }),
  )
  return `${formatter.format(value)} USDT`
}

function dateLocale(language) {
  return language === 'en' ? 'en-GB' : language === 'zh-Hant' ? 'zh-TW' : 'zh-CN'
}

const FULL = { month: '2-digit', day: '2-digit', hour: '2-digit', minute: '2-digit', hourCycle: 'h23' }
const SHORT_DAY = { month: '2-digit', day: '2-digit' }
const SHORT_TIME = { hour: '2-digit', minute: '2-digit', hourCycle: 'h23' }

// Full form: month, day, hour and minute; short form: month and day for the 3-day and 7-day ranges,
// else hour and minute.
export function formatMapTime(ms, { short = false, window = '24h', language = 'zh-Hans' } = {}) {
  if (!Number.isFinite(ms)) return '—'
  const shape = !short ? 'full' : LONG_WINDOWS.has(window) ? 'day' : 'time'
  const options = shape === 'full' ? FULL : shape === 'day' ? SHORT_DAY : SHORT_TIME
  const locale = dateLocale(language)
  const formatter = cached(`time:${locale}:${shape}`, () => new Intl.DateTimeFormat(locale, { ...options, timeZone: MAP_ZONE }))
  return formatter.format(new Date(ms))
}
