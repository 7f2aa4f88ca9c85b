// Cadence of the home quote list with fake timers: what is requested when, and what is not.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createHomeQuoteFeed, TICK_CACHE_KEY } from '../../../ui/market/homeQuoteFeed.js'

function harness({ fresh = false, cacheAgeMs = 0, active = true } = {}) {
  const state = { active, visible: true, fresh, favourites: ['BTCUSDT'], registered: [] }
  const calls = { tickers: 0, ranks: 0 }
  const deps = {
    isActive: () => state.active,
    isVisible: () => state.visible,
    isLiveFresh: () => state.fresh,
    liveQuotes: () => ({ BTCUSDT: { symbol: 'BTCUSDT', price: 2, age_seconds: 0 } }),
    favourites: () => state.favourites,
    ranks: () => ({ gainers: [], losers: [] }),
    loadTickers: vi.fn(async (symbols) => {
      calls.tickers += 1
      return symbols.map((symbol) => ({ symbol, price: 1, quoteVolume: 10 }))
    }),
    refreshRanks: vi.fn(async () => {
      calls.ranks += 1
    }),
    register: (symbols) => state.registered.push(symbols),
    now: () => Date.now(),
    monotonicNow: () => Date.now(),
  }
  if (cacheAgeMs !== null) {
    const table = {}
    for (const symbol of ['BTCUSDT', 'ETHUSDT', 'SOLUSDT', 'BNBUSDT', 'XRPUSDT', 'DOGEUSDT']) {
      table[symbol] = { symbol, price: 1, quoteVolume: 10, metricsAt: Date.now() - cacheAgeMs }
    }
    localStorage.setItem(TICK_CACHE_KEY, JSON.stringify({ ts: Date.now(), data: table }))
  }
  const feed = createHomeQuoteFeed(deps)
  return { feed, state, calls, deps }
}

async function settle() {
  for (let i = 0; i < 5; i += 1) await Promise.resolve()
}

describe('home quote cadence', () => {
  beforeEach(() => {
    vi.useFakeTimers({ now: new Date('2026-03-02T10:00:00Z') })
    localStorage.clear()
  })
  afterEach(() => {
    vi.useRealTimers()
  })

  it('start runs one combined refresh; a second within 10 s does nothing', async () => {
    const { feed, calls } = harness({ cacheAgeMs: null })
    feed.start()
    await settle()
    expect(calls).toEqual({ tickers: 1, ranks: 1 })
    expect(feed.loaded.value).toBe(true)
    vi.advanceTimersByTime(5_000)
    feed.combinedRefresh()
    await settle()
    expect(calls.ranks).toBe(1)
    vi.advanceTimersByTime(5_000)
    feed.combinedRefresh()
    await settle()
    expect(calls.ranks).toBe(2)
    feed.stop()
  })

  it('while the stream stays fresh the 10 s timer sends no ticker request', async () => {
    const { feed, calls } = harness({ fresh: true, cacheAgeMs: 1_000 })
    feed.start()
    await settle()
    const afterStart = calls.tickers
    await vi.advanceTimersByTimeAsync(50_000)
    expect(calls.tickers).toBe(afterStart)
    feed.stop()
  })

  it('when the stream is not fresh the timer fetches tickers every 10 s', async () => {
    const { feed, calls, state } = harness({ fresh: false })
    feed.start()
    await settle()
    const afterStart = calls.tickers
    await vi.advanceTimersByTimeAsync(30_000)
    expect(calls.tickers).toBe(afterStart + 3)
    state.visible = false
    await vi.advanceTimersByTimeAsync(30_000)
    expect(calls.tickers).toBe(afterStart + 3)
    feed.stop()
  })

  it('a fresh stream with young turnover copies live prices instead of fetching', async () => {
    const { feed, calls } = harness({ fresh: true, cacheAgeMs: 59_000 })
    await feed.tickerRefresh()
    expect(calls.tickers).toBe(0)
    expect(feed.tickCache.value.get('BTCUSDT').price).toBe(2)
    expect(feed.tickCache.value.get('BTCUSDT').quoteVolume).toBe(10)
    expect(JSON.parse(localStorage.getItem(TICK_CACHE_KEY)).data.BTCUSDT.price).toBe(2)
  })

  it('a fresh stream with turnover older than 60 s still fetches', async () => {
    const { feed, calls } = harness({ fresh: true, cacheAgeMs: 61_000 })
    await feed.tickerRefresh()
    expect(calls.tickers).toBe(1)
    expect(feed.tickCache.value.get('BTCUSDT').metricsAt).toBe(Date.now())
  })

  it('gainers refresh every 60 s; the clock advances every second; nothing while inactive', async () => {
    const { feed, calls, state } = harness({ fresh: true, cacheAgeMs: 1_000 })
    feed.start()
    await settle()
    const clockAtStart = feed.clock.value
    await vi.advanceTimersByTimeAsync(60_000)
    expect(calls.ranks).toBe(2)
    expect(feed.clock.value).toBe(clockAtStart + 60_000)
    state.active = false
    await vi.advanceTimersByTimeAsync(120_000)
    expect(calls.ranks).toBe(2)
    expect(feed.clock.value).toBe(clockAtStart + 60_000)
    feed.stop()
  })

  it('a failed batch keeps the cache; an answer after removal is dropped', async () => {
    const { feed, deps } = harness({ cacheAgeMs: 0 })
    deps.loadTickers.mockRejectedValueOnce(new Error('offline'))
    await feed.tickerRefresh()
    expect(feed.tickCache.value.get('BTCUSDT').price).toBe(1)
    expect(feed.loaded.value).toBe(true)

    let release
    deps.loadTickers.mockImplementationOnce(() => new Promise((resolve) => (release = resolve)))
    const pending = feed.tickerRefresh()
    feed.stop()
    release([{ symbol: 'BTCUSDT', price: 9 }])
    await pending
    expect(feed.tickCache.value.get('BTCUSDT').price).toBe(1)
  })

  it('a stored cache entry named like an object member is not taken over', () => {
    localStorage.setItem(TICK_CACHE_KEY, `{"ts":${Date.now()},"data":{"__proto__":{"symbol":"X"},"BTCUSDT":{"symbol":"BTCUSDT","price":3}}}`)
    const { feed } = harness({ cacheAgeMs: null })
    expect([...feed.tickCache.value.keys()]).toEqual(['BTCUSDT'])
  })
})

describe('coming back to the home tab', () => {
  beforeEach(() => {
    vi.useFakeTimers({ now: new Date('2026-03-02T10:00:00Z') })
    localStorage.clear()
  })
  afterEach(() => vi.useRealTimers())

  it('registers the list with the stream at once, even inside the 10 s refresh gap', async () => {
    const { feed, state, calls } = harness({ fresh: true, cacheAgeMs: 1_000 })
    feed.start()
    await settle()
    state.active = false
    state.registered.length = 0
    await vi.advanceTimersByTimeAsync(3_000)
    state.active = true
    feed.resume()
    await settle()
    expect(state.registered).toHaveLength(1)
    expect(state.registered[0]).toContain('BTCUSDT')
    expect(calls.ranks).toBe(1)
    feed.stop()
  })
})
