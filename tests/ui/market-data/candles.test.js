import { describe, expect, it } from 'vitest'
import {
  candleStart,
  chartIntervals,
  intervalSeconds,
  isValidSeries,
  moreIntervals,
} from '../../../ui/market-data/candles.js'
import { mergeCandles } from '../../../ui/market-data/candleCache.js'
import { candle, series } from './candlesFixtures.js'

describe('series test', () => {
  const cases = [
    ['a clean series', series(3), true],
    ['exactly 1,000 rows', series(1000), true],
    ['1,001 rows', series(1001), false],
    ['an empty array', [], false],
    ['not an array', { 0: candle(1) }, false],
    ['two candles of the same time', [candle(60), candle(60)], false],
    ['times going backwards', [candle(120), candle(60)], false],
    ['high below close', [candle(60), candle(120, 100, { high: 99 })], false],
    ['low above open', [candle(60, 100, { low: 101 })], false],
    ['a zero price', [candle(60, 100, { open: 0 })], false],
    ['a negative volume', [candle(60, 100, { volume: -1 })], false],
    ['a fractional time', [candle(60.5)], false],
    ['a price given as text', [candle(60, 100, { close: '100' })], false],
    ['a zero volume', [candle(60, 100, { volume: 0 })], true],
  ]
  it.each(cases)('%s', (_, rows, valid) => {
    expect(isValidSeries(rows)).toBe(valid)
  })
})

describe('intervals', () => {
  it('lists the four main intervals first and the ten further ones after', () => {
    expect(chartIntervals.slice(0, 4)).toEqual(['15m', '1h', '4h', '1d'])
    expect(chartIntervals.slice(4)).toEqual(moreIntervals)
    expect(moreIntervals).toHaveLength(10)
    expect(chartIntervals.every((id) => intervalSeconds[id] > 0)).toBe(true)
  })

  it('starts a week on the preceding Monday 00:00 UTC', () => {
    const thursday = Date.UTC(2026, 4, 7, 15, 30) / 1000 // Thursday 7 May 2026
    expect(candleStart(thursday, '1w')).toBe(Date.UTC(2026, 4, 4) / 1000)
    const monday = Date.UTC(2026, 4, 4) / 1000
    expect(candleStart(monday, '1w')).toBe(monday)
    expect(candleStart(monday - 1, '1w')).toBe(Date.UTC(2026, 3, 27) / 1000)
  })

  it('buckets other intervals from the epoch and treats an unknown one as an hour', () => {
    const t = Date.UTC(2026, 4, 7, 15, 31, 10) / 1000
    expect(candleStart(t, '15m')).toBe(Date.UTC(2026, 4, 7, 15, 30) / 1000)
    expect(candleStart(t, '4h')).toBe(Date.UTC(2026, 4, 7, 12) / 1000)
    expect(candleStart(t, '7x')).toBe(Date.UTC(2026, 4, 7, 15) / 1000)
  })
})

describe('mergeCandles', () => {
  it('keeps a longer held history and lets fresh rows win on the same time', () => {
    const held = series(10, 0, 60)
    const fresh = [candle(480, 500), candle(540, 501), candle(600, 502)]
    const merged = mergeCandles(held, fresh)
    expect(merged.map((row) => row.time)).toEqual([0, 60, 120, 180, 240, 300, 360, 420, 480, 540, 600])
    expect(merged.at(-3).close).toBe(500)
    expect(held[8].close).not.toBe(500)
  })

  it('takes the fresh rows when they are at least as long', () => {
    const fresh = series(3, 600)
    expect(mergeCandles(series(3), fresh)).toBe(fresh)
  })

  it('keeps only the newest 6,000 candles', () => {
    const merged = mergeCandles(series(6500, 0, 60), series(10, 6500 * 60, 60))
    expect(merged).toHaveLength(6000)
    expect(merged.at(-1).time).toBe(6509 * 60)
  })
})
