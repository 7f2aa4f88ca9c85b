// Loading a map: the request as the service expects it, the known revision sent along, unchanged
// answers resolved against the held view, and every answer that does not fit refused.
import { beforeEach, describe, expect, it, vi } from 'vitest'
import { makeView } from './liquidationFixtures.js'

const serviceRequest = vi.fn()
vi.mock('../../../ui/core/serviceClient.js', () => ({ serviceRequest: (...args) => serviceRequest(...args) }))

const { loadLiquidationMap, mapPath, loadMapCatalog, sendMapDemand, LOAD_ERRORS } = await import(
  '../../../ui/market/liquidation/mapClient.js'
)
const { readMemoryMapView, resetMapViewStore } = await import('../../../ui/market/liquidation/mapViewStore.js')

beforeEach(() => {
  serviceRequest.mockReset()
  resetMapViewStore()
  delete globalThis.indexedDB
})

describe('loadLiquidationMap', () => {
  it('asks with symbol, window, cols, rows, source and the known revision, in this order', async () => {
    const previous = makeView({ source: 'okx', symbol: 'ETHUSDT', window: '6h' })
    serviceRequest.mockResolvedValue(makeView({ source: 'okx', symbol: 'ETHUSDT', window: '6h' }))
    await loadLiquidationMap('okx', 'ETHUSDT', '6h', { previous })
    const [path, options] = serviceRequest.mock.calls[0]
    expect(path).toBe(
      '/market/liquidation/map?symbol=ETHUSDT&window=6h&cols=480&rows=220&source=okx&version=0123456789abcdef0123456789abcdef',
    )
    expect(options).toMatchObject({ timeout: 20_000, priority: 'high' })
    expect(mapPath('binance', 'BTCUSDT', '24h', '')).not.toContain('version')
  })

  it('sends no revision for a previous view of another key or with a malformed revision', async () => {
    serviceRequest.mockResolvedValue(makeView())
    await loadLiquidationMap('binance', 'BTCUSDT', '24h', { previous: makeView({ symbol: 'ETHUSDT' }), background: true })
    await loadLiquidationMap('binance', 'BTCUSDT', '24h', { previous: makeView({ view_revision: 'ABC' }) })
    expect(serviceRequest.mock.calls[0][0]).not.toContain('version')
    expect(serviceRequest.mock.calls[0][1].priority).toBe('low')
    expect(serviceRequest.mock.calls[1][0]).not.toContain('version')
  })

  it('an unchanged answer gives the held view with the new confirmation time', async () => {
    const previous = makeView()
    serviceRequest.mockResolvedValue({ unchanged: true, view_revision: previous.view_revision, observed_ms: 42 })
    const result = await loadLiquidationMap('binance', 'BTCUSDT', '24h', { previous })
    expect(result).toEqual({ ...previous, observed_ms: 42 })
    expect(readMemoryMapView('binance:BTCUSDT:24h', Date.now()).observed_ms).toBe(42)
  })

  it.each([
    ['unchanged without a held view', { unchanged: true, view_revision: '0123456789abcdef0123456789abcdef' }, null, LOAD_ERRORS.revision],
    ['unchanged with another revision', { unchanged: true, view_revision: 'ffffffffffffffffffffffffffffffff' }, makeView(), LOAD_ERRORS.revision],
    ['another symbol', makeView({ symbol: 'ETHUSDT' }), null, LOAD_ERRORS.selection],
    ['another exchange', makeView({ source: 'okx' }), null, LOAD_ERRORS.selection],
    ['another requested range', makeView({ window: '3d', requested_window: '7d' }), null, LOAD_ERRORS.selection],
    ['a truncated grid', { ...makeView(), heat_u8: makeView().heat_u8.slice(1) }, null, LOAD_ERRORS.incomplete],
    ['wrong dimensions', { ...makeView(), cols: 5 }, null, LOAD_ERRORS.incomplete],
    ['no answer', null, null, LOAD_ERRORS.incomplete],
  ])('refuses %s', async (_, answer, previous, message) => {
    serviceRequest.mockResolvedValue(answer)
    await expect(loadLiquidationMap('binance', 'BTCUSDT', '24h', { previous })).rejects.toThrow(message)
    expect(readMemoryMapView('binance:BTCUSDT:24h', Date.now())).toBeNull()
  })

  it('takes a served range other than the asked one when it is not contradicted', async () => {
    serviceRequest.mockResolvedValue(makeView({ window: '3d' }))
    const result = await loadLiquidationMap('binance', 'BTCUSDT', '7d')
    expect(result.window).toBe('3d')
  })

  it('returns a status-only answer without storing it', async () => {
    const answer = { ...makeView(), heat_u8: undefined, notional_f32le: undefined, status: 'warming', reason: '历史积累中' }
    serviceRequest.mockResolvedValue(answer)
    expect(await loadLiquidationMap()).toBe(answer)
    expect(readMemoryMapView('binance:BTCUSDT:24h', Date.now())).toBeNull()
  })

  it('two readers of the same map share one request', async () => {
    serviceRequest.mockResolvedValue(makeView())
    const [a, b] = await Promise.all([loadLiquidationMap(), loadLiquidationMap()])
    expect(a).toBe(b)
    expect(serviceRequest).toHaveBeenCalledTimes(1)
  })
})

describe('catalog and demand', () => {
  it('keeps well-formed catalog items only', async () => {
    serviceRequest.mockResolvedValue({ ready: 2, eligible: 3, items: [{ symbol: 'BTCUSDT', status: 'ready' }, { symbol: 1 }, null] })
    expect(await loadMapCatalog('okx')).toEqual({ ready: 2, eligible: 3, items: [{ symbol: 'BTCUSDT', status: 'ready' }] })
    expect(serviceRequest.mock.calls[0][0]).toBe('/market/liquidation/catalog?source=okx')
  })

  it('posts the demand and ignores its failure', async () => {
    serviceRequest.mockRejectedValue(new Error('down'))
    await expect(sendMapDemand('bybit', 'SOLUSDT')).resolves.toBeUndefined()
    expect(serviceRequest.mock.calls[0]).toEqual([
      '/market/liquidation/demand',
      { method: 'POST', body: { symbol: 'SOLUSDT', source: 'bybit' }, timeout: 8000 },
    ])
  })
})
