import { beforeEach, describe, expect, it, vi } from 'vitest'
import { ChartSession, PAGE_SIZE } from '../../../ui/analysis/chart/chartSession.js'
import { mergeCandles } from '../../../ui/market-data/candleCache.js'
import { deferred } from '../../support/deferred.js'
import { HOUR, candleRows, fakeView } from './chartFixtures.js'

const NOW_MS = 1_700_000_000_000
const lastBarStart = Math.floor(NOW_MS / 1000 / HOUR) * HOUR

function seriesFor(symbol, count = 300) {
  const price = symbol.startsWith('ETH') ? 2000 : 30000
  return candleRows(count, { start: lastBarStart - (count - 1) * HOUR, price })
}

function setup({ cached = null } = {}) {
  const view = fakeView()
  const loads = []
  const requests = []
  const memory = { rows: new Map(), viewports: new Map() }
  const deps = {
    view,
    loadCandles: vi.fn((symbol, interval, { signal }) => {
      const pending = { symbol, interval, signal, ...deferred() }
      loads.push(pending)
      return pending.promise
    }),
    request: vi.fn((path, { signal }) => {
      const pending = { path, signal, ...deferred() }
      requests.push(pending)
      return pending.promise
    }),
    cachedCandles: vi.fn((key) => cached?.(key) ?? null),
    mergeCandles,
    remember: (key, { viewport, rows, at }) => {
      memory.viewports.set(key, viewport)
      memory.rows.set(key, { rows: rows.slice(), at })
    },
    rememberedRows: (key) => memory.rows.get(key) ?? null,
    rememberedViewport: (key) => memory.viewports.get(key) ?? null,
    isKlineFresh: () => false,
    liveKlineRows: () => [],
    now: () => NOW_MS,
    prefetch: vi.fn(),
  }
  return { session: new ChartSession(deps), view, loads, requests, deps, memory }
}

const flush = () => new Promise((resolve) => setTimeout(resolve, 0))

describe('switching symbol and timeframe', () => {
  it('quick switches end on the last choice, whatever order the answers arrive in', async () => {
    const { session, view, loads } = setup()
    session.setView('BTCUSDT', '1h')
    session.setView('ETHUSDT', '4h')
    session.setView('ETHUSDT', '1h')
    session.setView('BTCUSDT', '15m')
    session.setView('ETHUSDT', '1d')
    expect(loads.filter((load) => !load.signal.aborted)).toHaveLength(1)
    for (const load of [...loads].reverse()) load.resolve(seriesFor(load.symbol))
    await flush()
    expect(session.state.displayedKey).toBe('ETHUSDT:1d')
    expect(view.rows[0].open).toBe(2000)
    expect(view.calls.filter(([name]) => name === 'setRows')).toHaveLength(1)
  })

  it('a late answer for an earlier key is dropped even when it was not aborted in time', async () => {
    const { session, view, loads } = setup()
    session.setView('BTCUSDT', '1h')
    session.setView('ETHUSDT', '1h')
    loads[1].resolve(seriesFor('ETHUSDT'))
    await flush()
    loads[0].resolve(seriesFor('BTCUSDT'))
    await flush()
    expect(session.state.displayedKey).toBe('ETHUSDT:1h')
    expect(view.rows.every((row) => row.open >= 2000 && row.open < 3000)).toBe(true)
  })

  it('a timeframe change keeps the old candles on screen, marked as switching, until the new ones arrive', async () => {
    const { session, view, loads } = setup()
    session.setView('BTCUSDT', '1h')
    loads[0].resolve(seriesFor('BTCUSDT'))
    await flush()
    session.setView('BTCUSDT', '4h')
    expect(session.state).toMatchObject({ ready: true, displayedKey: 'BTCUSDT:1h', switchingFrom: '1h', updating: true })
    expect(view.rows).toHaveLength(300)
    loads[1].resolve(seriesFor('BTCUSDT', 50))
    await flush()
    expect(session.state).toMatchObject({ displayedKey: 'BTCUSDT:4h', switchingFrom: '', updating: false })
    expect(view.rows).toHaveLength(50)
  })

  it('a hidden screen switches without loading; the load comes when it is shown', async () => {
    const { session, loads } = setup()
    session.setView('BTCUSDT', '1h', { load: false })
    expect(loads).toHaveLength(0)
    expect(session.isShowingKey()).toBe(false)
    session.fullLoad()
    loads[0].resolve(seriesFor('BTCUSDT'))
    await flush()
    expect(session.state.displayedKey).toBe('BTCUSDT:1h')
  })

  it('a symbol change clears the chart at once', async () => {
    const { session, view, loads } = setup()
    session.setView('BTCUSDT', '1h')
    loads[0].resolve(seriesFor('BTCUSDT'))
    await flush()
    session.setView('ETHUSDT', '1h')
    expect(session.state.ready).toBe(false)
    expect(view.rows).toEqual([])
  })

  it('returning to a key restores its rows and viewport from memory without waiting', async () => {
    const { session, view, loads } = setup()
    session.setView('BTCUSDT', '1h')
    loads[0].resolve(seriesFor('BTCUSDT'))
    await flush()
    view.range = { from: 100, to: 140 }
    session.setView('BTCUSDT', '4h')
    session.setView('BTCUSDT', '1h')
    expect(session.state.displayedKey).toBe('BTCUSDT:1h')
    expect(view.range).toEqual({ from: 100, to: 140 })
  })
})

describe('stored snapshots', () => {
  it.each([
    ['20 s old: drawn at once and refreshed, no full load', 20_000, { drawn: true, loads: 0, refresh: 1 }],
    ['5 s old: drawn at once, nothing requested', 5_000, { drawn: true, loads: 0, refresh: 0 }],
    ['50 s old: drawn at once and reloaded in full', 50_000, { drawn: true, loads: 1, refresh: 0 }],
    ['older than a day: ignored', 86_400_001, { drawn: false, loads: 1, refresh: 0 }],
  ])('%s', (_, age, expected) => {
    const rows = seriesFor('BTCUSDT')
    const { session, loads, requests } = setup({ cached: () => ({ at: NOW_MS - age, rows }) })
    session.setView('BTCUSDT', '1h')
    expect(session.state.displayedKey === 'BTCUSDT:1h').toBe(expected.drawn)
    expect(loads).toHaveLength(expected.loads)
    expect(requests.filter((r) => r.path.includes('limit=5'))).toHaveLength(expected.refresh)
  })
})

describe('loading failures', () => {
  it('without rows: the stage and message, and the chart is not ready', async () => {
    const { session, loads } = setup()
    session.setView('BTCUSDT', '1h')
    loads[0].reject(new Error('网络异常'))
    await flush()
    expect(session.state.error).toBe('K线加载失败（请求数据：网络异常），点击重试')
    expect(session.state.ready).toBe(false)
  })

  it('an empty answer fails at the check', async () => {
    const { session, loads } = setup()
    session.setView('BTCUSDT', '1h')
    loads[0].resolve([])
    await flush()
    expect(session.state.error).toBe('K线加载失败（校验数据：empty klines），点击重试')
  })

  it('a closed market replaces the chart with the service message until the symbol changes', async () => {
    const onInactive = vi.fn()
    const { session, loads, deps } = setup()
    deps.onInactive = onInactive
    session.setView('BTCUSDT', '1h')
    loads[0].reject(Object.assign(new Error('该交易对已下架'), { code: 'MARKET_INACTIVE' }))
    await flush()
    expect(session.state).toMatchObject({ inactive: '该交易对已下架', error: '该交易对已下架', ready: false })
    expect(onInactive).toHaveBeenCalledWith('该交易对已下架')
    await session.fullLoad()
    expect(loads).toHaveLength(1)
    session.setView('ETHUSDT', '1h')
    expect(session.state.inactive).toBe('')
    expect(loads).toHaveLength(2)
  })
})

describe('paging back', () => {
  async function loaded() {
    const context = setup()
    context.session.setView('BTCUSDT', '1h')
    context.loads[0].resolve(seriesFor('BTCUSDT'))
    await flush()
    return context
  }

  it('near the first bar loads older rows and keeps the same bars in view', async () => {
    const { session, view, requests } = await loaded()
    const first = session.rows[0].time
    view.range = { from: 10, to: 60 }
    session.pageBack()
    expect(requests[0].path).toBe(`/klines?symbol=BTCUSDT&interval=1h&limit=${PAGE_SIZE}&before=${first}`)
    expect(session.state.paging.loading).toBe(true)
    requests[0].resolve(candleRows(500, { start: first - 500 * HOUR }))
    await flush()
    expect(session.rows).toHaveLength(800)
    expect(view.range).toEqual({ from: 510, to: 560 })
    expect(session.state.paging.loading).toBe(false)
  })

  it('far from the first bar does nothing', async () => {
    const { session, view, requests } = await loaded()
    view.range = { from: 31, to: 80 }
    session.pageBack()
    expect(requests).toHaveLength(0)
  })

  it('a page with nothing older reaches the boundary', async () => {
    const { session, view, requests } = await loaded()
    view.range = { from: 0, to: 60 }
    session.pageBack()
    requests[0].resolve(session.rows.slice(0, 10))
    await flush()
    expect(session.state.paging.boundary).toBe(true)
    session.pageBack()
    expect(requests).toHaveLength(1)
  })

  it('a failed page waits for the retry button', async () => {
    const { session, view, requests } = await loaded()
    view.range = { from: 0, to: 60 }
    session.pageBack()
    requests[0].reject(new Error('timeout'))
    await flush()
    expect(session.state.paging.failed).toBe(true)
    session.pageBack()
    expect(requests).toHaveLength(1)
    session.pageBack({ retry: true })
    expect(requests).toHaveLength(2)
  })

  it('a page answered after a switch is dropped', async () => {
    const { session, view, requests, loads } = await loaded()
    view.range = { from: 0, to: 60 }
    session.pageBack()
    session.setView('BTCUSDT', '4h')
    expect(requests[0].signal.aborted).toBe(true)
    requests[0].resolve(candleRows(500, { start: 0 }))
    loads[1].resolve(seriesFor('BTCUSDT', 40))
    await flush()
    expect(session.rows).toHaveLength(40)
  })
})

describe('refresh and live updates', () => {
  async function loaded(rows = seriesFor('BTCUSDT')) {
    const context = setup()
    context.session.setView('BTCUSDT', '1h')
    context.loads[0].resolve(rows)
    await flush()
    return context
  }

  it('a new bar moves the view when it was at the end, and not when the user looked back', async () => {
    const { session, view, requests } = await loaded()
    view.range = { from: 200, to: 303 }
    session.refresh()
    const next = candleRows(301, { start: lastBarStart - 299 * HOUR, price: 30000 }).slice(-5)
    requests[0].resolve(next)
    await flush()
    expect(session.rows).toHaveLength(301)
    expect(view.range).toEqual({ from: 201, to: 304 })
    view.range = { from: 50, to: 100 }
    session.refresh()
    requests[1].resolve(candleRows(302, { start: lastBarStart - 299 * HOUR, price: 30000 }).slice(-5))
    await flush()
    expect(view.range).toEqual({ from: 50, to: 100 })
  })

  it('a last row older than four intervals turns the refresh into a full reload that keeps the range', async () => {
    const old = candleRows(300, { start: lastBarStart - 304 * HOUR })
    const { session, view, loads, requests } = await loaded(old)
    view.range = { from: 100, to: 150 }
    session.refresh()
    expect(requests).toHaveLength(0)
    expect(loads).toHaveLength(2)
    loads[1].resolve(seriesFor('BTCUSDT', 300))
    await flush()
    expect(view.range.to - view.range.from).toBeCloseTo(50)
  })

  it('a ticker moves the last candle while the kline stream is quiet', async () => {
    const { session, view } = await loaded()
    const last = session.rows.at(-1)
    session.applyTicker({ price: last.high + 50, ts: NOW_MS / 1000 })
    expect(session.rows.at(-1)).toMatchObject({ close: last.high + 50, high: last.high + 50, low: last.low })
    expect(view.calls.at(-1)).toEqual(['updateLast', last.time])
    session.applyTicker({ price: 1, ts: NOW_MS / 1000 - 30 })
    expect(session.rows.at(-1).close).toBe(last.high + 50)
  })
})
