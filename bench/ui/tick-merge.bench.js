// One tick-stream frame of 300 ticker items and 20 kline items merged into live tables that
// already hold those symbols (the steady state of a busy home screen with a chart open).
// JSON.parse of the same frame is printed as the floor to compare against.
import { bench, describe } from 'vitest'
import { mergeUpdateBatch } from '../../ui/market-data/tickMerge.js'

const TS = 1_800_000_000
const EVENT_MS = TS * 1000
const symbols = Array.from({ length: 300 }, (_, i) => `C${i}USDT`)

const tickerItems = symbols.map((symbol, i) => ({
  symbol, price: 100 + i, changePct: 1.5, open24h: 98 + i, quoteVolume: 1e6 + i, high24h: 110 + i, low24h: 90 + i,
  event_ms: EVENT_MS + i, ts: TS + i / 1000,
}))
const klineItems = symbols.slice(0, 20).map((symbol, i) => ({
  type: 'kline', symbol, interval: '1m', time: TS - (TS % 60), open: 100, high: 102, low: 99, close: 101 + i,
  volume: 12.5, closed: false, event_ms: EVENT_MS + 500 + i, ts: TS + 0.5,
}))
const frame = JSON.stringify([...tickerItems, ...klineItems])
const items = JSON.parse(frame)

function heldTables() {
  const quotes = {}
  for (const item of tickerItems) quotes[item.symbol] = { ...item, event_ms: EVENT_MS - 1000, status: 'ready' }
  const klines = {}
  for (const item of klineItems) {
    const series = {}
    for (const back of [2, 1, 0]) series[item.time - back * 60] = { ...item, time: item.time - back * 60, event_ms: EVENT_MS - 1000 }
    klines[`${item.symbol}:1m`] = series
  }
  return { quotes, klines }
}

const live = heldTables()

function context() {
  return {
    receivedAt: 1000,
    serviceNowMs: EVENT_MS + 400,
    quoteSession: 'bench',
    symbolUpdates: new Map(),
    seriesUpdates: new Map(),
  }
}

// The held tables are never mutated by a merge, so every iteration does the full work.
const check = mergeUpdateBatch(items, live, context())
if (!check.changed || Object.keys(check.quotes).length !== 300) throw new Error('bench frame was not accepted')

describe(`tick frame: 300 tickers + 20 klines (${frame.length} bytes)`, () => {
  bench('merge into live tables', () => {
    mergeUpdateBatch(items, live, context())
  })

  bench('JSON.parse of the frame (floor)', () => {
    JSON.parse(frame)
  })

  bench('JSON.parse + merge (whole frame handling)', () => {
    mergeUpdateBatch(JSON.parse(frame), live, context())
  })
})
