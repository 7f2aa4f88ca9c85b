import { beforeEach, describe, expect, it } from 'vitest'
import {
  chooseRowQuote,
  formatOverviewTurnover,
  formatTurnover,
  rowFreshness,
  rowSubtitle,
  segmentSymbols,
  trackingLabel,
  wantedSymbols,
} from '../../../ui/market/homeQuotes.js'
import { stampQuote, startQuoteSession } from '../../../ui/market-data/quoteSession.js'

const NOW = 5_000_000

function fresh(symbol, price, fields = {}) {
  return stampQuote({ symbol, price, changePct: 1, age_seconds: 0, ...fields }, NOW)
}

describe('quote row source', () => {
  beforeEach(() => startQuoteSession())

  const live = fresh('BTCUSDT', 101, { quoteVolume: null, source: 'live_market_stream' })
  const cached = fresh('BTCUSDT', 99, { quoteVolume: 5e9, high24h: 110 })
  const ranked = fresh('BTCUSDT', 97)

  it.each([
    ['live and fresh: live merged over the cache', { live, liveFresh: true, cache: cached, rank: ranked }, 'live', 101, 5e9],
    ['live but not fresh: the tick cache', { live, liveFresh: false, cache: cached, rank: ranked }, 'cache', 99, 5e9],
    ['fresh stream without a live record: the tick cache', { live: null, liveFresh: true, cache: cached }, 'cache', 99, 5e9],
    ['nothing cached: the ranking record', { live, liveFresh: false, cache: null, rank: ranked }, 'rank', 97, undefined],
    ['nothing at all: a placeholder', { live: null, liveFresh: false, cache: null }, 'none', null, undefined],
  ])('%s', (_, { live: liveRecord, liveFresh, cache, rank }, source, price, turnover) => {
    const quote = chooseRowQuote('BTCUSDT', {
      liveQuotes: liveRecord ? { BTCUSDT: liveRecord } : {},
      isLiveFresh: () => liveFresh,
      tickCache: new Map(cache ? [['BTCUSDT', cache]] : []),
      ranks: { gainers: rank ? [rank] : [], losers: [] },
    })
    expect(quote.source).toBe(source)
    expect(quote.record.price).toBe(price)
    expect(quote.record.quoteVolume).toBe(turnover)
  })

  it('a live table entry named like an object member never stands in for a quote', () => {
    const quote = chooseRowQuote('constructor', { liveQuotes: {}, isLiveFresh: () => true, tickCache: new Map(), ranks: {} })
    expect(quote.source).toBe('none')
  })
})

describe('freshness label under a price', () => {
  beforeEach(() => startQuoteSession())

  it.each([
    ['live price: no label', 'live', { age_seconds: 0 }, 0, ''],
    ['cached copy of a live price, 4 s later: its age', 'cache', { age_seconds: 0 }, 4_000, '4 秒前'],
    ['REST quote 50 s old received 30 s ago: its age in minutes', 'cache', { age_seconds: 50 }, 30_000, '1 分钟前'],
    ['quote aged past 120 s: delayed label', 'cache', { age_seconds: 100, data_at: '' }, 30_000, '报价延迟'],
    ['quote aged past 300 s: last-quote label', 'cache', { age_seconds: 290, data_at: '' }, 30_000, '最后报价'],
    ['REST block past its fresh window: quote delayed', 'cache', { age_seconds: 0, data_status: { contract_version: 1, state: 'ready', age_seconds: 2, fresh_seconds: 10, max_age_seconds: 120 } }, 12_000, '报价延迟'],
  ])('%s', (_, source, fields, elapsed, label) => {
    const record = stampQuote({ symbol: 'ETHUSDT', price: 3000, ...fields }, NOW - elapsed)
    expect(rowFreshness({ record, source }, NOW).label).toBe(label)
  })

  it('a quote restored from an earlier page session reads cached, never live', () => {
    const record = stampQuote({ symbol: 'ETHUSDT', price: 3000, age_seconds: 0 }, NOW)
    startQuoteSession()
    expect(rowFreshness({ record, source: 'cache' }, NOW)).toEqual({ status: 'cached', label: '缓存报价 · 待更新' })
  })
})

describe('tracking label', () => {
  const at = Date.parse('2026-01-01T00:00:00Z')
  const signal = (long_pct, offsetMs = 0) => ({ long_pct, _data_at: new Date(at + offsetMs).toISOString() })

  it.each([
    ['long exposure leads at 55', signal(55), '追踪池 · 多仓偏多'],
    ['short exposure leads at 45', signal(45), '追踪池 · 空仓偏多'],
    ['close between', signal(50), '追踪池 · 多空接近'],
    ['0 and 100 are valid bounds', signal(0), '追踪池 · 空仓偏多'],
    ['100', signal(100), '追踪池 · 多仓偏多'],
    ['above 100', signal(100.5), ''],
    ['below 0', signal(-1), ''],
    ['missing', signal(null), ''],
    ['not a number', signal('many'), ''],
    ['unparsable time', { long_pct: 60, _data_at: 'yesterday-ish' }, ''],
    ['exactly 5 minutes old', signal(60, -300_000), '追踪池 · 多仓偏多'],
    ['more than 5 minutes old', signal(60, -300_001), ''],
    ['30 s in the future', signal(60, 30_000), '追踪池 · 多仓偏多'],
    ['more than 30 s in the future', signal(60, 30_001), ''],
  ])('%s', (_, value, label) => {
    expect(trackingLabel(value, at)).toBe(label)
  })

  it('the subtitle falls back to the perpetual pair when the signal is stale', () => {
    const signals = new Map([['BTC', signal(70, -400_000)]])
    expect(rowSubtitle('BTCUSDT', signals, at)).toBe('BTC / USDT 永续')
    signals.set('BTC', signal(70, -1_000))
    expect(rowSubtitle('BTCUSDT', signals, at)).toBe('追踪池 · 多仓偏多')
  })
})

describe('segments and wanted symbols', () => {
  const ranks = {
    gainers: Array.from({ length: 12 }, (_, i) => ({ symbol: `G${i}USDT` })),
    losers: [{ symbol: 'BTCUSDT' }, { symbol: 'L1USDT' }],
  }

  it('up and down list at most 8 symbols', () => {
    expect(segmentSymbols('up', [], ranks)).toHaveLength(8)
    expect(segmentSymbols('down', [], ranks)).toEqual(['BTCUSDT', 'L1USDT'])
  })

  it('wanted symbols: favourites, hot list, 8 gainers, 8 losers, without duplicates in that order', () => {
    const wanted = wantedSymbols(['PEPEUSDT', 'BTCUSDT'], ranks)
    expect(wanted.slice(0, 7)).toEqual(['PEPEUSDT', 'BTCUSDT', 'ETHUSDT', 'SOLUSDT', 'BNBUSDT', 'XRPUSDT', 'DOGEUSDT'])
    expect(wanted).toHaveLength(7 + 8 + 1)
    expect(wanted.at(-1)).toBe('L1USDT')
  })
})

describe('turnover', () => {
  it.each([
    [null, '—', '—'],
    [Number.NaN, '—', '—'],
    [123_456_789, '1.23亿', '1.23亿 USDT'],
    [100_000_000, '1.00亿', '1.00亿 USDT'],
    [99_999_999, '10000.00万', '10000.00万 USDT'],
    [12_345, '1.23万', '1.23万 USDT'],
    [9_999.96, '10000', '9,999.96 USDT'],
    [512.34, '512.3', '512.34 USDT'],
  ])('%s → %s / %s', (value, list, overview) => {
    expect(formatTurnover(value)).toBe(list)
    expect(formatOverviewTurnover(value)).toBe(overview)
  })
})
