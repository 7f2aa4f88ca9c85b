// Overview formats and rules: amounts with 亿/万, percentages, bar widths, ages, the gauge mapping and
// colours, fear-and-greed classes, feed merging, ratio rows and the paths per symbol.
import { describe, expect, it } from 'vitest'
import {
  ageText,
  barWidth,
  fearClass,
  fearColor,
  formatAmount,
  formatPercent,
  mergeFeed,
  needleTip,
  overviewPaths,
  visibleRatioRows,
} from '../../../ui/market/overview/overviewFormat.js'

const NOW = Date.parse('2026-05-14T12:00:00Z')

describe('formatAmount', () => {
  it.each([
    [undefined, '--'],
    ['', '--'],
    ['abc', '--'],
    [12.345, '12.35'],
    [99.999, '100.00'],
    [100, '100'],
    [9_999.4, '9999'],
    [10_000, '1.00万'],
    [-2_345_678, '-234.57万'],
    [100_000_000, '1.00亿'],
    ['250000000', '2.50亿'],
  ])('%s → %s', (value, text) => expect(formatAmount(value)).toBe(text))
})

describe('percent and bar', () => {
  it.each([
    [52.345, '52.3', 52.345],
    [null, '--', 0],
    [-5, '-5.0', 0],
    [140, '140.0', 100],
  ])('%s → %s, bar %s', (value, percent, bar) => {
    expect(formatPercent(value)).toBe(percent)
    expect(barWidth(value)).toBe(bar)
  })
})

describe('ageText', () => {
  it.each([
    [0, ''],
    [NOW - 20_000, '刚刚'],
    [NOW - 89_000, '1分钟前'],
    [NOW - 59 * 60_000, '59分钟前'],
    [NOW - 150 * 60_000, '2小时前'],
    [NOW - 50 * 3_600_000, '2天前'],
  ])('%s → %s', (at, text) => expect(ageText(at, NOW)).toBe(text))
})

describe('fear and greed', () => {
  it.each([
    [24, '#E5484D'],
    [25, '#E8830C'],
    [44, '#E8830C'],
    [45, '#C9970D'],
    [55, '#7CB342'],
    [75, '#16A34A'],
    [undefined, '#C9970D'],
  ])('value %s is coloured %s', (value, colour) => expect(fearColor(value)).toBe(colour))

  it.each([
    ['EXTREME GREED', '极度贪婪'],
    ['Extreme Fear', '极度恐惧'],
    ['fear', '恐惧'],
    ['Neutral', '中性'],
    ['Greed', '贪婪'],
    ['Unknown', 'Unknown'],
  ])('%s reads %s', (text, label) => expect(fearClass(text)).toBe(label))

  it.each([
    [0, 38, 96],
    [50, 100, 34],
    [100, 162, 96],
    [150, 162, 96],
  ])('needle for %i ends at (%i, %i)', (value, x, y) => {
    const tip = needleTip(value)
    expect(tip.x).toBeCloseTo(x, 5)
    expect(tip.y).toBeCloseTo(y, 5)
  })
})

describe('feeds and rows', () => {
  const item = (id, minutesAgo, extra = {}) => ({ id, ts_ms: NOW - minutesAgo * 60_000, side: 'long', notional_usd: 1, ...extra })
  it('merges feeds: one per id (newer wins), within 24 h, newest first, ties by id, limited', () => {
    const merged = mergeFeed(
      [item('a', 5), item('old', 25 * 60), item('b', 3)],
      [item('a', 2, { notional_usd: 9 }), item('c', 3), item('x', 1, { side: 'sideways' })],
      NOW,
      3,
      (record) => record.side === 'long' || record.side === 'short',
    )
    expect(merged.map((record) => record.id)).toEqual(['a', 'b', 'c'])
    expect(merged[0].notional_usd).toBe(9)
  })

  it('shows live ratio rows in display order, never htx', () => {
    const rows = visibleRatioRows([
      { exchange: 'okx', status: 'live', long_pct: 51, short_pct: 49, display_order: 2 },
      { exchange: 'htx', status: 'live', long_pct: 50, short_pct: 50, display_order: 0 },
      { exchange: 'binance', status: 'live', long_pct: '55.2', short_pct: '44.8', display_order: 1 },
      { exchange: 'bybit', status: 'not_integrated', long_pct: 50, short_pct: 50 },
      { exchange: 'gate', status: 'live', long_pct: null, short_pct: 50 },
      { exchange: 'mexc', status: 'live', long_pct: 40, short_pct: 60 },
    ])
    expect(rows.map((row) => row.exchange)).toEqual(['binance', 'okx', 'mexc'])
  })

  it.each([
    ['BTCUSDT', '/market/longshort?symbol=BTCUSDT&period=4h', '/market/liquidations?symbol=BTCUSDT', ''],
    ['SOLUSDT', '/market/longshort?symbol=SOLUSDT&period=4h', '/market/liquidations?symbol=SOLUSDT', '/market/universe/summary?symbol=SOLUSDT&period=1h'],
    ['DOGEUSDT', '/market/universe/summary?symbol=DOGEUSDT&period=4h', '/market/universe/liquidations?symbol=DOGEUSDT', '/market/universe/summary?symbol=DOGEUSDT&period=1h'],
  ])('paths for %s', (symbol, ratios, totals, ownFlow) => {
    const paths = overviewPaths(symbol, '4h', '1h')
    expect([paths.ratios, paths.totals, paths.ownFlow, paths.flows]).toEqual([ratios, totals, ownFlow, '/market/fund-flows?period=1h'])
  })
})
