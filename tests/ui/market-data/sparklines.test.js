import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { nextTick } from 'vue'
import { controllableService, flush } from './candlesServiceFake.js'
import { mountComponent } from './coinIconMount.js'

const service = vi.hoisted(() => ({ current: null }))
vi.mock('../../../ui/core/serviceClient.js', () => ({
  serviceRequest: (path, options) => service.current.request(path, options),
}))

let sparklines
const hourStart = () => Math.floor(Date.now() / 3_600_000) * 3600
const rowsUntilNow = (count = 25) =>
  Array.from({ length: count }, (_, i) => {
    const close = 100 + i
    return { time: hourStart() - (count - 1 - i) * 3600, open: close, high: close, low: close, close, volume: 1 }
  })

beforeEach(async () => {
  vi.resetModules()
  localStorage.clear()
  service.current = controllableService()
  sparklines = await import('../../../ui/market-data/sparklines.js')
})

afterEach(() => vi.useRealTimers())

describe('sparkline store', () => {
  it('ignores a series with fewer than two rows', () => {
    sparklines.storeSparkline('BTCUSDT', { at: 1, rows: rowsUntilNow(1) })
    sparklines.storeSparkline('BTCUSDT', { at: 1 })
    expect(sparklines.readSparkline('BTCUSDT')).toBeNull()
  })

  it('keeps 192 symbols in memory and persists unless told not to', () => {
    for (let i = 0; i < 193; i += 1) sparklines.storeSparkline(`C${i}USDT`, { at: i, rows: rowsUntilNow(2) }, false)
    expect(localStorage.length).toBe(0)
    expect(sparklines.readSparkline('C0USDT')).toBeNull()
    expect(sparklines.readSparkline('C1USDT')?.at).toBe(1)
    sparklines.storeSparkline('BTCUSDT', { at: 7, rows: rowsUntilNow(2) })
    expect(JSON.parse(localStorage.getItem('ombrix_c_spark:BTCUSDT')).data.at).toBe(7)
  })

  it('reads the persisted series for 7 days after a restart', async () => {
    sparklines.storeSparkline('BTCUSDT', { at: 7, rows: rowsUntilNow(2) })
    vi.resetModules()
    const fresh = await import('../../../ui/market-data/sparklines.js')
    expect(fresh.readSparkline('BTCUSDT')?.at).toBe(7)
  })
})

describe('loadSparkline', () => {
  it('answers from a series younger than 5 minutes without a request', async () => {
    sparklines.storeSparkline('BTCUSDT', { at: Date.now() - 299_000, rows: rowsUntilNow(2) })
    await expect(sparklines.loadSparkline('BTCUSDT')).resolves.toMatchObject({ rows: expect.any(Array) })
    expect(service.current.calls).toHaveLength(0)
  })

  it('asks for 25 hourly candles with low priority and stores the answer', async () => {
    const load = sparklines.loadSparkline('1000PEPEUSDT')
    await flush()
    expect(service.current.calls[0].path).toBe('/klines?symbol=1000PEPEUSDT&interval=1h&limit=25')
    expect(service.current.calls[0].options).toMatchObject({ priority: 'low', timeout: 8000 })
    service.current.calls[0].resolve(rowsUntilNow())
    const series = await load
    expect(series.rows).toHaveLength(25)
    expect(sparklines.readSparkline('1000PEPEUSDT')).toBe(series)
  })

  it('runs at most two requests at a time, first in first out, skipping aborted jobs', async () => {
    const aborted = new AbortController()
    const loads = ['AUSDT', 'BUSDT', 'CUSDT', 'DUSDT'].map((symbol) =>
      sparklines.loadSparkline(symbol, symbol === 'CUSDT' ? aborted.signal : undefined).catch((error) => error),
    )
    await flush()
    expect(service.current.calls.map((call) => call.path.split('&')[0])).toEqual(['/klines?symbol=AUSDT', '/klines?symbol=BUSDT'])
    aborted.abort()
    service.current.calls[0].resolve(rowsUntilNow())
    await flush()
    expect(service.current.calls.map((call) => call.path.split('&')[0])).toEqual([
      '/klines?symbol=AUSDT',
      '/klines?symbol=BUSDT',
      '/klines?symbol=DUSDT',
    ])
    expect((await loads[2]).name).toBe('AbortError')
  })

  it('prefetches at most 32 unique symbols', async () => {
    const symbols = Array.from({ length: 40 }, (_, i) => `S${i}USDT`)
    sparklines.prefetchSparklines(['S0USDT', ...symbols])
    await flush()
    // Two run at once; answering keeps the queue moving.
    let answered = 0
    while (service.current.calls.length > answered) {
      service.current.calls[answered].resolve(rowsUntilNow())
      answered += 1
      await flush(2)
    }
    expect(answered).toBe(32)
  })
})

describe('CoinSparkline', () => {
  let observers
  beforeEach(() => {
    observers = []
    globalThis.IntersectionObserver = class {
      constructor(callback, options) {
        this.callback = callback
        this.options = options
        observers.push(this)
      }
      observe() {}
      disconnect() {}
      show(visible) {
        this.callback([{ isIntersecting: visible }])
      }
    }
  })
  afterEach(() => delete globalThis.IntersectionObserver)

  async function mountSparkline(props) {
    const { default: CoinSparkline } = await import('../../../ui/market-data/CoinSparkline.vue')
    return mountComponent(CoinSparkline, { symbol: 'BTCUSDT', changePct: 1.2, active: true, ...props })
  }

  it('fetches only once on screen, draws the line and labels it', async () => {
    const view = await mountSparkline()
    await flush()
    expect(observers[0].options.rootMargin).toBe('80px')
    expect(service.current.calls).toHaveLength(0)
    expect(view.host.textContent).toContain('—')
    expect(view.host.firstElementChild.getAttribute('aria-label')).toBe('近24小时趋势暂不可用')
    observers[0].show(true)
    await flush()
    expect(service.current.calls).toHaveLength(1)
    service.current.calls[0].resolve(rowsUntilNow())
    await flush()
    expect(view.host.querySelector('path').getAttribute('d')).toMatch(/^M2\.00 /)
    expect(view.host.firstElementChild.getAttribute('aria-label')).toBe('近24小时每小时价格趋势')
    expect(view.host.firstElementChild.classList.contains('up')).toBe(true)
    view.unmount()
  })

  it('aborts its request when it leaves the screen or becomes inactive', async () => {
    const view = await mountSparkline()
    observers[0].show(true)
    await flush()
    expect(service.current.calls).toHaveLength(1)
    observers[0].show(false)
    await flush()
    expect(service.current.calls[0].aborted).toBe(true)
    observers[0].show(true)
    await flush()
    expect(service.current.calls).toHaveLength(2)
    await view.setProps({ active: false })
    await flush()
    expect(service.current.calls[1].aborted).toBe(true)
    view.unmount()
  })

  it('only re-reads the stored series on a dashboard event', async () => {
    const view = await mountSparkline({ active: false, changePct: -3 })
    expect(view.host.firstElementChild.classList.contains('down')).toBe(true)
    sparklines.storeSparkline('BTCUSDT', { at: Date.now(), rows: rowsUntilNow() }, false)
    window.dispatchEvent(new CustomEvent('ombrix:dashboard', { detail: { channels: ['sparks'] } }))
    await nextTick()
    expect(view.host.querySelector('path')).not.toBeNull()
    expect(service.current.calls).toHaveLength(0)
    view.unmount()
  })

  it.each([
    [null, 'neutral'],
    ['', 'neutral'],
    ['abc', 'neutral'],
    [0, 'up'],
    [-0.01, 'down'],
  ])('colours a change of %s as %s', async (changePct, tone) => {
    const view = await mountSparkline({ active: false, changePct })
    expect(view.host.firstElementChild.classList.contains(tone)).toBe(true)
    view.unmount()
  })
})
