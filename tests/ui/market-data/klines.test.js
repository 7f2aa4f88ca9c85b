import { describe, expect, it, vi } from 'vitest'
import { fetchKlines } from '../../../ui/market-data/klines.js'

function failure(message, status) {
  const error = new Error(message)
  if (status != null) error.status = status
  return error
}

function serviceFailingOnceWith(error) {
  return vi.fn().mockRejectedValueOnce(error).mockResolvedValue([{ time: 1 }])
}

describe('fetchKlines', () => {
  it('asks for 500 candles with the foreground time-out', async () => {
    const call = vi.fn().mockResolvedValue([])
    await fetchKlines(call, 'BTCUSDT', '1h')
    expect(call).toHaveBeenCalledWith('/klines?symbol=BTCUSDT&interval=1h&limit=500', {
      signal: undefined,
      priority: 'high',
      timeout: 15000,
    })
  })

  const retried = [
    ['a 502', failure('Bad gateway', 502)],
    ['a 503', failure('HTTP 503', 503)],
    ['a 504', failure('HTTP 504', 504)],
    ['a time-out without status', failure('请求超时，请重试')],
    ['a network failure', failure('Failed to fetch')],
    ['a type error', new TypeError('boom')],
  ]
  it.each(retried)('retries %s once with 250 candles', async (_, error) => {
    const call = serviceFailingOnceWith(error)
    await expect(fetchKlines(call, 'BTCUSDT', '1h')).resolves.toEqual([{ time: 1 }])
    expect(call).toHaveBeenCalledTimes(2)
    expect(call.mock.calls[1][0]).toBe('/klines?symbol=BTCUSDT&interval=1h&limit=250')
    expect(call.mock.calls[1][1].timeout).toBe(12000)
  })

  const notRetried = [
    ['a 404', failure('not found', 404), {}],
    ['a 500', failure('HTTP 500', 500), {}],
    ['a 429', failure('操作太频繁，稍后再试', 429), {}],
    ['a 502 of a background load', failure('Bad gateway', 502), { background: true }],
    ['an abort error', Object.assign(new Error('aborted'), { name: 'AbortError' }), {}],
  ]
  it.each(notRetried)('passes on %s without a retry', async (_, error, options) => {
    const call = serviceFailingOnceWith(error)
    await expect(fetchKlines(call, 'ETHUSDT', '4h', options)).rejects.toBe(error)
    expect(call).toHaveBeenCalledTimes(1)
  })

  it('does not retry once the caller aborted', async () => {
    const controller = new AbortController()
    controller.abort()
    const call = serviceFailingOnceWith(failure('Failed to fetch'))
    await expect(fetchKlines(call, 'ETHUSDT', '4h', { signal: controller.signal })).rejects.toThrow('Failed to fetch')
    expect(call).toHaveBeenCalledTimes(1)
  })

  it('uses the shorter time-out for background loads', async () => {
    const call = vi.fn().mockResolvedValue([])
    await fetchKlines(call, 'BTCUSDT', '1d', { background: true, priority: 'low' })
    expect(call.mock.calls[0][1]).toMatchObject({ timeout: 8000, priority: 'low' })
  })

  it('reports the failure of the retry', async () => {
    const second = failure('HTTP 503', 503)
    const call = vi.fn().mockRejectedValueOnce(failure('HTTP 502', 502)).mockRejectedValueOnce(second)
    await expect(fetchKlines(call, 'BTCUSDT', '1h')).rejects.toBe(second)
    expect(call).toHaveBeenCalledTimes(2)
  })
})
