import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { candle, series } from './candlesFixtures.js'
import { controllableService, flush } from './candlesServiceFake.js'

const service = vi.hoisted(() => ({ current: null }))
vi.mock('../../../ui/core/serviceClient.js', () => ({
  serviceRequest: (path, options) => service.current.request(path, options),
}))

let loader
let cache
let snapshots

beforeEach(async () => {
  vi.resetModules()
  service.current = controllableService()
  localStorage.clear()
  loader = await import('../../../ui/market-data/candleLoader.js')
  cache = await import('../../../ui/market-data/candleCache.js')
  snapshots = await import('../../../ui/market-data/candleSnapshots.js')
})

afterEach(async () => {
  loader.stopPrefetch()
  vi.useRealTimers()
  // Queued snapshot writes land in idle time; let them finish before the next test clears storage.
  await vi.waitFor(() => expect(snapshots.pendingSnapshotCount()).toBe(0))
})

const pathsOf = () => service.current.calls.map((call) => call.path)

describe('loadCandles', () => {
  it('shares one request between two charts and keeps it when one of them leaves', async () => {
    const first = new AbortController()
    const a = loader.loadCandles('BTCUSDT', '1h', { signal: first.signal })
    const b = loader.loadCandles('BTCUSDT', '1h')
    await flush()
    expect(service.current.calls).toHaveLength(1)
    first.abort()
    await expect(a).rejects.toMatchObject({ name: 'AbortError' })
    expect(service.current.calls[0].aborted).toBe(false)
    const rows = series(3)
    service.current.calls[0].resolve(rows)
    await expect(b).resolves.toEqual(rows)
  })

  it('aborts the request when every reader left', async () => {
    const controller = new AbortController()
    const load = loader.loadCandles('BTCUSDT', '1h', { signal: controller.signal })
    await flush()
    controller.abort()
    await expect(load).rejects.toMatchObject({ name: 'AbortError' })
    expect(service.current.calls[0].aborted).toBe(true)
  })

  it('rejects an invalid series with the format message and caches nothing', async () => {
    const load = loader.loadCandles('BTCUSDT', '1h')
    await flush()
    service.current.calls[0].resolve([candle(60), candle(60)])
    await expect(load).rejects.toThrow('行情数据格式异常，请重试')
    expect(cache.cachedCandles('BTCUSDT:1h')).toBeNull()
  })

  it('keeps a valid answer in memory for 24 hours, not from the future', async () => {
    vi.useFakeTimers({ now: 1_000_000_000_000, toFake: ['Date'] })
    const load = loader.loadCandles('ETHUSDT', '15m')
    await flush()
    service.current.calls[0].resolve(series(2))
    await load
    expect(cache.cachedCandles('ETHUSDT:15m')?.rows).toHaveLength(2)
    vi.setSystemTime(1_000_000_000_000 + 86_400_001)
    expect(cache.cachedCandles('ETHUSDT:15m')).toBeNull()
  })

  it('sends foreground loads with high priority and background loads with low priority', async () => {
    loader.loadCandles('BTCUSDT', '1h').catch(() => {})
    loader.loadCandles('BTCUSDT', '4h', { priority: 'low' }).catch(() => {})
    await flush()
    expect(service.current.calls.map((call) => call.options.priority)).toEqual(['high', 'low'])
    expect(service.current.calls.map((call) => call.options.timeout)).toEqual([15000, 8000])
  })
})

describe('prefetchCandles', () => {
  async function answerAll() {
    for (let round = 0; round < 10; round += 1) {
      await flush()
      const open = service.current.calls.filter((call) => !call.done && !call.aborted)
      if (!open.length) return
      for (const call of open) {
        call.done = true
        call.resolve(series(3))
      }
    }
  }

  it('loads the given interval first, then 15m, 4h and 1d, all in the background', async () => {
    const run = loader.prefetchCandles('BTCUSDT', { interval: '1h' })
    await answerAll()
    await run
    expect(pathsOf()).toEqual([
      '/klines?symbol=BTCUSDT&interval=1h&limit=500',
      '/klines?symbol=BTCUSDT&interval=15m&limit=500',
      '/klines?symbol=BTCUSDT&interval=4h&limit=500',
      '/klines?symbol=BTCUSDT&interval=1d&limit=500',
    ])
    expect(service.current.calls.every((call) => call.options.priority === 'low')).toBe(true)
  })

  it('skips a series loaded less than 45 s ago but not one 46 s old', async () => {
    const now = Date.now()
    cache.rememberCandles('BTCUSDT:15m', { at: now - 10_000, rows: series(2) })
    cache.rememberCandles('BTCUSDT:4h', { at: now - 46_000, rows: series(2) })
    const run = loader.prefetchCandles('BTCUSDT', { interval: '1h' })
    await answerAll()
    await run
    expect(pathsOf().map((path) => path.split('&')[1])).toEqual(['interval=1h', 'interval=4h', 'interval=1d'])
  })

  it('gives way to a foreground load and resumes when it finishes', async () => {
    const run = loader.prefetchCandles('BTCUSDT', { intervals: ['1h', '4h'] })
    await flush()
    expect(service.current.calls).toHaveLength(1)
    const foreground = loader.loadCandles('SOLUSDT', '15m')
    await flush()
    expect(service.current.calls[0].aborted).toBe(true)
    expect(service.current.calls[1].path).toContain('SOLUSDT')
    // The prefetch run was aborted by the foreground load; a new run waits for it to finish.
    await run
    const second = loader.prefetchCandles('BTCUSDT', { intervals: ['1h', '4h'] })
    await flush()
    expect(service.current.calls).toHaveLength(2)
    service.current.calls[1].resolve(series(2))
    await foreground
    await answerAll()
    await second
    expect(pathsOf().slice(2).map((path) => path.split('&')[1])).toEqual(['interval=1h', 'interval=4h'])
  })

  it('joins a run for the same symbol and stops when its continue test fails', async () => {
    const first = loader.prefetchCandles('BTCUSDT', { intervals: ['1h', '4h', '1d'] })
    let allowed = true
    const again = loader.prefetchCandles('BTCUSDT', { intervals: ['1m'], canContinue: () => allowed })
    expect(again).toBe(first)
    await flush()
    allowed = false
    service.current.calls[0].resolve(series(2))
    await first
    expect(pathsOf()).toHaveLength(1)
  })

  it('is stopped by sign-out', async () => {
    const run = loader.prefetchCandles('BTCUSDT', { intervals: ['1h', '4h'] })
    await flush()
    window.dispatchEvent(new Event('ombrix:unauth'))
    await run
    expect(service.current.calls).toHaveLength(1)
    expect(service.current.calls[0].aborted).toBe(true)
  })
})
