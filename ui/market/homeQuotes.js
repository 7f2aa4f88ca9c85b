// The rules behind the home quote list: which symbols a segment shows, where each row's quote comes
// from (live stream, tick cache, ranking list), the labels under a price, turnover and the smart-money
// tracking label. Pure functions, so the screen and its tests share them.
import { mergeQuote } from '../market-data/tickers.js'
import { quoteStatus, quoteStatusLabel } from '../market-data/quoteStatus.js'
import { baseAsset } from '../market-data/symbols.js'
import { t } from '../i18n/index.js'

export const HOT_SYMBOLS = Object.freeze(['BTCUSDT', 'ETHUSDT', 'SOLUSDT', 'BNBUSDT', 'XRPUSDT', 'DOGEUSDT'])
export const SEGMENTS = Object.freeze([
  { id: 'fav', label: '自选' },
  { id: 'hot', label: '热门' },
  { id: 'up', label: '涨幅榜' },
  { id: 'down', label: '跌幅榜' },
])
export const RANK_ROWS = 8

const DISPLAY_NAMES = new Map([
  ['BTCUSDT', '比特币'],
  ['ETHUSDT', '以太坊'],
  ['SOLUSDT', 'Solana'],
  ['BNBUSDT', '币安币'],
  ['ZECUSDT', 'Zcash'],
  ['HYPEUSDT', 'Hyperliquid'],
  ['DOGEUSDT', '狗狗币'],
  ['XRPUSDT', 'XRP'],
])

export function displayName(symbol) {
  return DISPLAY_NAMES.get(symbol) ?? ''
}

function rankSymbols(list) {
  return (Array.isArray(list) ? list : [])
    .slice(0, RANK_ROWS)
    .map((record) => record?.symbol)
    .filter((symbol) => typeof symbol === 'string' && symbol)
}

// The symbols one segment lists.
export function segmentSymbols(segment, favourites, ranks) {
  if (segment === 'fav') return [...new Set(favourites ?? [])]
  if (segment === 'hot') return [...HOT_SYMBOLS]
  if (segment === 'up') return rankSymbols(ranks?.gainers)
  if (segment === 'down') return rankSymbols(ranks?.losers)
  return []
}

// Everything the list can show: favourites, the hot list, the first gainers and losers.
export function wantedSymbols(favourites, ranks) {
  return [
    ...new Set([...(favourites ?? []), ...HOT_SYMBOLS, ...rankSymbols(ranks?.gainers), ...rankSymbols(ranks?.losers)]),
  ]
}

function rankRecord(symbol, ranks) {
  for (const list of [ranks?.gainers, ranks?.losers]) {
    const found = (Array.isArray(list) ? list : []).find((record) => record?.symbol === symbol)
    if (found) return found
  }
  return null
}

// One row's quote and where it came from: "live" (the stream, merged over the cache), "cache" (the
// tick cache, filled by REST batches and copies of live prices), "rank" (the gainers or losers list)
// or "none" (a placeholder without a price).
export function chooseRowQuote(symbol, { liveQuotes, isLiveFresh, tickCache, ranks }) {
  const cached = tickCache?.get(symbol) ?? null
  const live = liveQuotes && Object.hasOwn(liveQuotes, symbol) ? liveQuotes[symbol] : null
  if (live && isLiveFresh(symbol)) return { record: mergeQuote(cached, live), source: 'live' }
  if (cached) return { record: cached, source: 'cache' }
  const ranked = rankRecord(symbol, ranks)
  if (ranked) return { record: ranked, source: 'rank' }
  return { record: { symbol, price: null, changePct: null }, source: 'none' }
}

function quoteAgeSeconds(record, now) {
  const reported = Number.isFinite(record?.age_seconds) ? record.age_seconds : record?.data_status?.age_seconds
  const received = Number(record?._quote_received)
  if (!Number.isFinite(reported) || !Number.isFinite(received)) return null
  return reported + Math.max(0, now - received) / 1000
}

// How old a quote is, as a short label ("12 秒前", "3 分钟前").
export function ageText(seconds) {
  if (!Number.isFinite(seconds)) return ''
  const whole = Math.max(0, Math.floor(seconds))
  if (whole < 60) return `${whole} ${t('秒前')}`
  return `${Math.floor(whole / 60)} ${t('分钟前')}`
}

// The small label under a price. A live price carries none. Any other price carries its quote
// status label, or — while its status is still ready — its age, so that a price the stream no longer
// confirms never looks live.
export function rowFreshness({ record, source }, now) {
  if (source === 'live' || source === 'none') return { status: source === 'live' ? 'ready' : 'unavailable', label: '' }
  const status = quoteStatus(record, now)
  if (status !== 'ready') return { status, label: quoteStatusLabel(record, now) }
  return { status, label: ageText(quoteAgeSeconds(record, now)) }
}

function isFiniteNumber(value) {
  return typeof value === 'number' && Number.isFinite(value)
}

// Turnover in the list: "—", 亿 and 万 with 2 decimals, else at most 1 decimal.
export function formatTurnover(value) {
  if (!isFiniteNumber(value)) return '—'
  if (value >= 1e8) return `${(value / 1e8).toFixed(2)}亿`
  if (value >= 1e4) return `${(value / 1e4).toFixed(2)}万`
  return String(Math.round(value * 10) / 10)
}

const grouped = new Intl.NumberFormat('en-US', { maximumFractionDigits: 2 })

// Turnover in the overview panel, always with its unit.
export function formatOverviewTurnover(value) {
  if (!isFiniteNumber(value)) return '—'
  if (value >= 1e8) return `${(value / 1e8).toFixed(2)}亿 USDT`
  if (value >= 1e4) return `${(value / 1e4).toFixed(2)}万 USDT`
  return `${grouped.format(value)} USDT`
}

export function changeTone(record, status) {
  const change = record?.changePct
  if (status !== 'ready' || !isFiniteNumber(change)) return 'pending'
  return change >= 0 ? 'up' : 'down'
}

const SIGNAL_MAX_AGE_MS = 300_000
const SIGNAL_MAX_LEAD_MS = 30_000

// The smart-money tracking label of a symbol, or '' when its signal is missing, invalid or not
// current at service time `nowMs`.
export function trackingLabel(signal, nowMs) {
  const raw = signal?.long_pct
  if (raw === null || raw === undefined || raw === '' || typeof raw === 'boolean') return ''
  const longPct = Number(raw)
  if (!Number.isFinite(longPct) || longPct < 0 || longPct > 100) return ''
  const at = Date.parse(signal?._data_at)
  if (!Number.isFinite(at) || !Number.isFinite(nowMs)) return ''
  const age = nowMs - at
  if (age > SIGNAL_MAX_AGE_MS || age < -SIGNAL_MAX_LEAD_MS) return ''
  const reading = longPct >= 55 ? '多仓偏多' : longPct <= 45 ? '空仓偏多' : '多空接近'
  return `${t('追踪池 · ')}${t(reading)}`
}

export function rowSubtitle(symbol, signals, nowMs) {
  const label = trackingLabel(signals?.get?.(baseAsset(symbol)), nowMs)
  return label || `${baseAsset(symbol)}${t(' / USDT 永续')}`
}
