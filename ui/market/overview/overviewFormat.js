// Number, unit and time formats of the market data overview, and the fear-and-greed gauge's geometry,
// colours and class names.
const YI = 100_000_000
const WAN = 10_000

function numeric(value) {
  if (value === null || value === undefined || value === '' || typeof value === 'boolean') return NaN
  return Number(value)
}

// "--" when missing; 亿 and 万 with 2 decimals; whole numbers from 100; 2 decimals below.
export function formatAmount(value) {
  const number = numeric(value)
  if (!Number.isFinite(number)) return '--'
  const sign = number < 0 ? '-' : ''
  const size = Math.abs(number)
  if (size >= YI) return `${sign}${(size / YI).toFixed(2)}亿`
  if (size >= WAN) return `${sign}${(size / WAN).toFixed(2)}万`
  if (size >= 100) return `${sign}${size.toFixed(0)}`
  return `${sign}${size.toFixed(2)}`
}

export function formatPercent(value) {
  const number = numeric(value)
  return Number.isFinite(number) ? number.toFixed(1) : '--'
}

export function barWidth(value) {
  const number = numeric(value)
  return Number.isFinite(number) ? Math.min(100, Math.max(0, number)) : 0
}

// Age of an epoch-ms time: "刚刚", minutes, hours, days (minutes rounded to the nearest).
export function ageText(ms, now) {
  const at = numeric(ms)
  if (!at || !Number.isFinite(at)) return ''
  const minutes = Math.round(Math.max(0, now - at) / 60_000)
  if (minutes < 1) return '刚刚'
  if (minutes < 60) return `${minutes}分钟前`
  if (minutes < 24 * 60) return `${Math.floor(minutes / 60)}小时前`
  return `${Math.floor(minutes / (24 * 60))}天前`
}

const BEIJING = new Intl.DateTimeFormat('en-GB', {
  timeZone: 'Asia/Shanghai',
  month: '2-digit',
  day: '2-digit',
  hour: '2-digit',
  minute: '2-digit',
  hour12: false,
})

export function sourceTime(ms) {
  const parts = Object.fromEntries(BEIJING.formatToParts(new Date(ms)).map((part) => [part.type, part.value]))
  return `${parts.month}-${parts.day} ${parts.hour}:${parts.minute}`
}

// Fear and greed.
export function clampFear(value) {
  const number = numeric(value)
  return Number.isFinite(number) ? Math.min(100, Math.max(0, number)) : 50
}

export function fearColor(value) {
  const number = numeric(value)
  const v = Number.isFinite(number) ? number : 50
  if (v < 25) return '#E5484D'
  if (v < 45) return '#E8830C'
  if (v < 55) return '#C9970D'
  if (v < 75) return '#7CB342'
  return '#16A34A'
}

export function fearClass(text) {
  const lower = String(text ?? '').toLowerCase()
  if (lower.includes('extreme fear')) return '极度恐惧'
  if (lower.includes('fear')) return '恐惧'
  if (lower.includes('neutral')) return '中性'
  if (lower.includes('extreme greed')) return '极度贪婪'
  if (lower.includes('greed')) return '贪婪'
  return String(text ?? '')
}

// The needle's tip on the half circle: 0 points left, 100 right.
export function needleTip(value) {
  const theta = ((180 - clampFear(value) * 1.8) * Math.PI) / 180
  return { x: 100 + 62 * Math.cos(theta), y: 96 - 62 * Math.sin(theta) }
}

// Feed merge: items with an id and a time within 24 hours, one per id (newer copy wins), newest first,
// ties by id, at most `limit`.
export function mergeFeed(held, incoming, now, limit, accept = () => true) {
  const byId = new Map()
  for (const item of [...(held ?? []), ...(incoming ?? [])]) {
    const at = Number(item?.ts_ms)
    if (!item?.id || !Number.isFinite(at) || at > now + 60_000 || now - at > 86_400_000 || !accept(item)) continue
    const known = byId.get(item.id)
    if (!known || Number(known.ts_ms) <= at) byId.set(item.id, item)
  }
  return [...byId.values()]
    .sort((a, b) => b.ts_ms - a.ts_ms || (a.id < b.id ? -1 : a.id > b.id ? 1 : 0))
    .slice(0, limit)
}

// Long/short rows shown: not "htx", live, both percentages numeric, in display order.
export function visibleRatioRows(rows) {
  const order = (row) => Number(row.display_order ?? row.rank ?? 99)
  return (Array.isArray(rows) ? rows : [])
    .filter((row) => row && row.exchange !== 'htx' && row.status === 'live')
    .filter((row) => Number.isFinite(numeric(row.long_pct)) && Number.isFinite(numeric(row.short_pct)))
    .sort((a, b) => order(a) - order(b))
}

export const MULTI_SOURCE = Object.freeze(['BTCUSDT', 'ETHUSDT', 'SOLUSDT', 'BNBUSDT', 'ZECUSDT'])

export function overviewPaths(symbol, ratioPeriod, flowPeriod) {
  const multi = MULTI_SOURCE.includes(symbol)
  const s = encodeURIComponent(symbol)
  return {
    ratios: multi ? `/market/longshort?symbol=${s}&period=${ratioPeriod}` : `/market/universe/summary?symbol=${s}&period=${ratioPeriod}`,
    totals: multi ? `/market/liquidations?symbol=${s}` : `/market/universe/liquidations?symbol=${s}`,
    flows: `/market/fund-flows?period=${flowPeriod}`,
    ownFlow: symbol === 'BTCUSDT' || symbol === 'ETHUSDT' ? '' : `/market/universe/summary?symbol=${s}&period=${flowPeriod}`,
    liquidations: '/market/universe/events?kind=liquidation&symbol=ALL&limit=20',
    trades: '/market/universe/events?kind=trade&symbol=ALL&limit=10',
    fear: '/fear-greed',
  }
}
