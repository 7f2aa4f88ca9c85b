import { afterEach, describe, expect, it, vi } from 'vitest'
import { readCacheEnvelope, writeCacheEnvelope } from '../../../ui/market-data/cacheEnvelope.js'

function memoryStorage(entries = {}) {
  const data = new Map(Object.entries(entries))
  return {
    getItem: (key) => (data.has(key) ? data.get(key) : null),
    setItem: (key, value) => data.set(key, String(value)),
  }
}

afterEach(() => vi.restoreAllMocks())

describe('local cache envelope', () => {
  it('reads back what was written while younger than the limit', () => {
    vi.useFakeTimers()
    vi.setSystemTime(1_000_000)
    const storage = memoryStorage()
    writeCacheEnvelope('ombrix_c_ticks', { BTCUSDT: { price: 1 } }, storage)
    expect(JSON.parse(storage.getItem('ombrix_c_ticks'))).toEqual({ ts: 1_000_000, data: { BTCUSDT: { price: 1 } } })
    vi.setSystemTime(1_000_000 + 299_999)
    expect(readCacheEnvelope('ombrix_c_ticks', 300_000, storage)).toEqual({ BTCUSDT: { price: 1 } })
    vi.setSystemTime(1_000_000 + 300_000)
    expect(readCacheEnvelope('ombrix_c_ticks', 300_000, storage)).toBeNull()
    vi.useRealTimers()
  })

  it.each([
    ['nothing stored', memoryStorage()],
    ['broken JSON', memoryStorage({ k: '{' })],
    ['no ts', memoryStorage({ k: '{"data":1}' })],
    ['a plain array', memoryStorage({ k: '[1,2]' })],
    ['storage that throws', { getItem: () => { throw new Error('denied') } }],
  ])('reads %s as nothing', (_, storage) => {
    vi.spyOn(console, 'warn').mockImplementation(() => {})
    expect(readCacheEnvelope('k', 1e9, storage)).toBeNull()
  })

  it('reads nothing and writes nothing when the page may not reach its storage at all', () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {})
    vi.spyOn(globalThis, 'localStorage', 'get').mockImplementation(() => {
      throw new DOMException('denied', 'SecurityError')
    })
    expect(readCacheEnvelope('k', 1e9)).toBeNull()
    expect(writeCacheEnvelope('k', 1)).toBe(false)
  })

  it('drops a write that the storage refuses, with an [api] warning', () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    const full = { setItem: () => { throw new Error('QuotaExceededError') } }
    expect(writeCacheEnvelope('k', 1, full)).toBe(false)
    expect(warn.mock.calls[0][0]).toMatch(/^\[api\]/)
  })
})
