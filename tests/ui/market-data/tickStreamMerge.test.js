import { describe, expect, it } from 'vitest'
import { mergeUpdateBatch } from '../../../ui/market-data/tickMerge.js'
import { candleStart } from '../../../ui/market-data/candles.js'

const TS = 1_800_000_000

function context(serviceNowMs = TS * 1000) {
  return { receivedAt: 5, serviceNowMs, quoteSession: 'q', symbolUpdates: new Map(), seriesUpdates: new Map() }
}

describe('mergeUpdateBatch', () => {
  it.each([TS, TS + 0.001, TS + 0.0125, TS + 0.9999, TS - 3.5, TS + 1.999])('writes data_at for ts %s as toISOString does', (ts) => {
    const result = mergeUpdateBatch([{ symbol: 'BTCUSDT', price: 1, changePct: 0, event_ms: 1, ts }], { quotes: {}, klines: {} }, context())
    expect(result.quotes.BTCUSDT.data_at).toBe(new Date(ts * 1000).toISOString())
  })

  it('never mutates the tables it is given and notes receipt times', () => {
    const quotes = Object.freeze({ BTCUSDT: Object.freeze({ symbol: 'BTCUSDT', price: 1, event_ms: 1, open24h: 1 }) })
    const series = Object.freeze({ [TS - 60]: Object.freeze({ time: TS - 60, event_ms: 1, closed: false }) })
    const klines = Object.freeze({ 'BTCUSDT:1m': series })
    const ctx = context()
    const result = mergeUpdateBatch(
      [
        { symbol: 'BTCUSDT', price: 2, changePct: 1, event_ms: 2, ts: TS },
        { type: 'kline', symbol: 'BTCUSDT', interval: '1m', time: TS - 60, close: 3, volume: 1, event_ms: 3, ts: TS },
        { symbol: 'BTCUSDT', price: 2, changePct: 1, event_ms: 0, ts: TS, open24h: 1.5 },
      ],
      { quotes, klines },
      ctx,
    )
    expect(result.changed).toBe(true)
    expect(result.quoteUpdated).toBe(true)
    expect(result.quotes.BTCUSDT).toMatchObject({ price: 3, open24h: 1.5, event_ms: 3 })
    expect(result.quotes.BTCUSDT.changePct).toBeCloseTo(100)
    expect(result.klines['BTCUSDT:1m'][TS - 60].close).toBe(3)
    expect(quotes.BTCUSDT.price).toBe(1)
    expect(series[TS - 60].close).toBeUndefined()
    expect(ctx.symbolUpdates.get('BTCUSDT')).toBe(5)
    expect(ctx.seriesUpdates.get('BTCUSDT:1m')).toBe(5)
  })

  it('uses 86,400 s as the length of an interval it does not know', () => {
    const held = { 'XUSDT:9x': { [TS]: { time: TS, event_ms: 1 } } }
    const item = (time) => ({ type: 'kline', symbol: 'XUSDT', interval: '9x', time, close: 1, volume: 0, event_ms: 2, ts: TS })
    expect(mergeUpdateBatch([item(TS - 172_800)], { quotes: {}, klines: held }, context()).changed).toBe(true)
    expect(mergeUpdateBatch([item(TS - 172_801)], { quotes: {}, klines: held }, context()).changed).toBe(false)
  })

  describe.each(['__proto__', 'toString', 'constructor', 'hasOwnProperty', 'valueOf'])('an item named %s', (name) => {
    const tick = (symbol, eventMs) => ({ symbol, price: 2, changePct: 1, event_ms: eventMs, ts: TS })
    const kline = (symbol) => ({ type: 'kline', symbol, interval: '1m', time: TS - 60, close: 3, volume: 1, event_ms: 9, ts: TS })

    it('never reaches the prototype of the live tables, and live updates go on', () => {
      const live = { quotes: {}, klines: {} }
      const first = mergeUpdateBatch([tick(name, 5), kline(name)], live, context())
      expect(Object.getPrototypeOf(first.quotes)).toBeNull()
      expect(Object.getPrototypeOf(first.klines)).toBeNull()
      expect(Object.keys(first.quotes)).toEqual([name])
      expect(first.quotes[name]).toMatchObject({ symbol: name, price: 3 })

      const next = mergeUpdateBatch([tick('BTCUSDT', 1), tick(name, 10)], { quotes: first.quotes, klines: first.klines }, context())
      expect(next.quotes.BTCUSDT).toMatchObject({ price: 2, event_ms: 1 })
      expect(next.quotes[name]).toMatchObject({ price: 2, event_ms: 10 })
    })

    it('as a kline never creates a quote', () => {
      const result = mergeUpdateBatch([kline(name)], { quotes: {}, klines: {} }, context())
      expect(Object.hasOwn(result.quotes, name)).toBe(false)
      expect(result.quoteUpdated).toBe(false)
      expect(result.klines[`${name}:1m`][TS - 60].close).toBe(3)
    })
  })

  it.each(['constructor', 'toString', '__proto__'])('treats the interval id %s as one it does not know', (interval) => {
    const held = { [`XUSDT:${interval}`]: { [TS]: { time: TS, event_ms: 1 } } }
    const item = { type: 'kline', symbol: 'XUSDT', interval, time: TS - 172_801, close: 1, volume: 0, event_ms: 2, ts: TS }
    expect(mergeUpdateBatch([item], { quotes: {}, klines: held }, context()).changed).toBe(false)
    expect(candleStart(TS + 5, interval)).toBe(Math.floor((TS + 5) / 3600) * 3600)
  })

  describe('items dated too far ahead of the service clock', () => {
    const YEAR_MS = 365 * 86_400_000
    const NOW_MS = TS * 1000
    const tick = (eventMs, price = 2) => ({ symbol: 'BTCUSDT', price, changePct: 1, event_ms: eventMs, ts: TS })
    const kline = (time, eventMs = NOW_MS) => ({
      type: 'kline', symbol: 'BTCUSDT', interval: '1m', time, close: 3, volume: 1, event_ms: eventMs, ts: TS,
    })

    it.each([
      ['a ticker years ahead', [tick(NOW_MS + YEAR_MS)]],
      ['a ticker 2.001 s ahead', [tick(NOW_MS + 2001)]],
      ['a kline whose event time is years ahead', [kline(TS - 60, NOW_MS + YEAR_MS)]],
      ['a kline that opens years ahead', [kline(TS + 3 * 365 * 86_400)]],
      ['a kline that opens one interval and a second ahead', [kline(TS + 61)]],
    ])('refuses %s', (_, items) => {
      const result = mergeUpdateBatch(items, { quotes: {}, klines: {} }, context(NOW_MS))
      expect(result.changed).toBe(false)
    })

    it.each([
      ['a ticker 2 s ahead', [tick(NOW_MS + 2000)]],
      ['a kline that opens one interval ahead', [kline(TS + 60)]],
    ])('accepts %s', (_, items) => {
      expect(mergeUpdateBatch(items, { quotes: {}, klines: {} }, context(NOW_MS)).changed).toBe(true)
    })

    it('one bad item freezes neither the symbol nor the series', () => {
      const held = { quotes: { BTCUSDT: { symbol: 'BTCUSDT', price: 1, event_ms: NOW_MS - 1000 } }, klines: {} }
      const bad = mergeUpdateBatch([tick(NOW_MS + YEAR_MS, 9), kline(TS + YEAR_MS / 1000)], held, context(NOW_MS))
      const next = mergeUpdateBatch([tick(NOW_MS, 5), kline(TS - 60)], { quotes: bad.quotes, klines: bad.klines }, context(NOW_MS))
      expect(next.quotes.BTCUSDT).toMatchObject({ price: 3, event_ms: NOW_MS })
      expect(Object.keys(next.klines['BTCUSDT:1m'])).toEqual([String(TS - 60)])
    })
  })
})
