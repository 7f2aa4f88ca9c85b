import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { controllableService, flush } from './candlesServiceFake.js'

const service = vi.hoisted(() => ({ current: null }))
vi.mock('../../../ui/core/serviceClient.js', () => ({
  serviceRequest: (path, options) => service.current.request(path, options),
}))

const NOW = 1_800_000_000_000
let views

beforeEach(async () => {
  vi.resetModules()
  vi.useFakeTimers({ now: NOW, toFake: ['Date'] })
  localStorage.clear()
  service.current = controllableService()
  views = await import('../../../ui/market-data/publicViewCache.js')
})

afterEach(() => vi.useRealTimers())

const envelope = (data, ts = Date.now()) => JSON.stringify({ ts, data })

describe('fetchPublicView', () => {
  it('sends one request for two screens reading /fear-greed at the same moment', async () => {
    const a = views.fetchPublicView('/fear-greed')
    const b = views.fetchPublicView('/fear-greed')
    expect(a).toBe(b)
    await flush(1)
    expect(service.current.calls).toHaveLength(1)
    expect(service.current.calls[0].options).toMatchObject({ timeout: 8000 })
    expect(service.current.calls[0].options.auth).toBeFalsy()
    service.current.calls[0].resolve({ value: 40 })
    await expect(a).resolves.toEqual({ value: 40 })
    // Answered from memory for 5 s, then asked again.
    await expect(views.fetchPublicView('/fear-greed')).resolves.toEqual({ value: 40 })
    expect(service.current.calls).toHaveLength(1)
    vi.setSystemTime(NOW + 5001)
    views.fetchPublicView('/fear-greed')
    expect(service.current.calls).toHaveLength(2)
  })

  it('answers a view from the dashboard for 45 s', async () => {
    views.storePublicView('/v1/news/macro?limit=10', { items: [1] }, true)
    vi.setSystemTime(NOW + 44_000)
    await expect(views.fetchPublicView('/v1/news/macro?limit=10')).resolves.toEqual({ items: [1] })
    expect(service.current.calls).toHaveLength(0)
    vi.setSystemTime(NOW + 46_000)
    views.fetchPublicView('/v1/news/macro?limit=10')
    expect(service.current.calls).toHaveLength(1)
  })

  it('rejects at once while a failed path cools down, with the same error', async () => {
    const first = views.fetchPublicView('/market/fund-flows?period=1h')
    const error = Object.assign(new Error('HTTP 503'), { status: 503 })
    service.current.calls[0].reject(error)
    await expect(first).rejects.toBe(error)
    await expect(views.fetchPublicView('/market/fund-flows?period=1h')).rejects.toBe(error)
    expect(service.current.calls).toHaveLength(1)
  })

  it('does not block a path after a 404', async () => {
    const first = views.fetchPublicView('/v1/news/archive?limit=30')
    service.current.calls[0].reject(Object.assign(new Error('not found'), { status: 404 }))
    await expect(first).rejects.toThrow('not found')
    views.fetchPublicView('/v1/news/archive?limit=30').catch(() => {})
    expect(service.current.calls).toHaveLength(2)
  })
})

describe('readPublicView and storePublicView', () => {
  it('persists views it fetched itself but keeps dashboard views in memory only', () => {
    views.storePublicView('/fear-greed', { value: 10 })
    views.storePublicView('/v1/news/macro?limit=10', { items: [] }, true)
    expect(JSON.parse(localStorage.getItem('ombrix_public_view:/fear-greed')).data).toEqual({ value: 10 })
    expect(localStorage.getItem('ombrix_public_view:/v1/news/macro?limit=10')).toBeNull()
    expect(JSON.parse(localStorage.getItem('ombrix_public_view:_index')).data).toEqual(['/fear-greed'])
  })

  it('keeps at most 64 persisted views, removing the oldest from storage', () => {
    for (let i = 0; i < 66; i += 1) views.storePublicView(`/p${i}`, i)
    const index = JSON.parse(localStorage.getItem('ombrix_public_view:_index')).data
    expect(index).toHaveLength(64)
    expect(index[0]).toBe('/p2')
    expect(localStorage.getItem('ombrix_public_view:/p0')).toBeNull()
    expect(localStorage.getItem('ombrix_public_view:/p1')).toBeNull()
    expect(localStorage.getItem('ombrix_public_view:/p2')).not.toBeNull()
  })

  it('reads a persisted view for 7 days after a restart', async () => {
    views.storePublicView('/fear-greed', { value: 10 })
    vi.resetModules()
    const fresh = await import('../../../ui/market-data/publicViewCache.js')
    vi.setSystemTime(NOW + 6 * 86_400_000)
    expect(fresh.readPublicView('/fear-greed')).toEqual({ value: 10 })
    vi.setSystemTime(NOW + 7 * 86_400_000 + 1)
    expect(fresh.readPublicView('/fear-greed')).toBeNull()
  })

  it.each([
    ['/v1/news/list?kind=crypto&limit=30', 'ombrix_c_news_crypto', [{ id: 'a' }], { items: [{ id: 'a' }] }],
    ['/v1/news/macro?limit=10', 'ombrix_c_news_macro', [{ id: 'm' }], { items: [{ id: 'm' }] }],
    ['/market/longshort?symbol=ETHUSDT&period=4h', 'ombrix_c_ls:ETHUSDT:4h', { rows: [] }, { rows: [] }],
    ['/market/liquidations?symbol=SOLUSDT', 'ombrix_c_liq:SOLUSDT', { windows: {} }, { windows: {} }],
    ['/market/fund-flows?period=1h', 'ombrix_c_flow:1h', { overview: {} }, { overview: {} }],
  ])('falls back to the older key for %s', (path, key, stored, expected) => {
    localStorage.setItem(key, envelope(stored))
    expect(views.readPublicView(path)).toEqual(expected)
  })

  it('does not read older keys beyond their limits or for other kinds', () => {
    localStorage.setItem('ombrix_c_ls:ETHUSDT:4h', envelope({ rows: [] }, NOW - 61_000))
    localStorage.setItem('ombrix_c_news_crypto', envelope([{ id: 'a' }]))
    expect(views.readPublicView('/market/longshort?symbol=ETHUSDT&period=4h')).toBeNull()
    expect(views.readPublicView('/v1/news/list?kind=macro&limit=30')).toBeNull()
  })
})
