import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest'
import { loadWithRetry } from '../../../ui/core/lazyLoad.js'

const flush = () => vi.advanceTimersByTimeAsync(0)

describe('lazy screen loading', () => {
  beforeEach(() => vi.useFakeTimers())
  afterEach(() => vi.useRealTimers())

  function track(loader) {
    const calls = []
    const outcome = { loaded: null, failed: 0 }
    const wrapped = () => {
      calls.push(Date.now())
      return loader(calls.length)
    }
    loadWithRetry(wrapped, {
      onLoaded: (component) => (outcome.loaded = component),
      onFailed: () => (outcome.failed += 1),
    })
    return { calls, outcome }
  }

  test('retries after 600 ms and then 1200 ms, and reports the third failure', async () => {
    const start = Date.now()
    const { calls, outcome } = track(() => Promise.reject(new Error('offline')))
    await flush()
    await vi.advanceTimersByTimeAsync(599)
    expect(calls).toHaveLength(1)
    await vi.advanceTimersByTimeAsync(1)
    expect(calls).toHaveLength(2)
    await vi.advanceTimersByTimeAsync(1199)
    expect(calls).toHaveLength(2)
    expect(outcome.failed).toBe(0)
    await vi.advanceTimersByTimeAsync(1)
    expect(calls.map((at) => at - start)).toEqual([0, 600, 1800])
    expect(outcome.failed).toBe(1)
    await vi.advanceTimersByTimeAsync(20_000)
    expect(calls).toHaveLength(3)
    expect(outcome.failed).toBe(1)
  })

  test('a retry that succeeds delivers the module default', async () => {
    const screen = { name: 'MarketView' }
    const { outcome } = track((attempt) => (attempt < 2 ? Promise.reject(new Error('x')) : Promise.resolve({ default: screen })))
    await vi.advanceTimersByTimeAsync(600)
    expect(outcome.loaded).toBe(screen)
    expect(outcome.failed).toBe(0)
  })

  test('a load still pending after 12 s fails, and a late success still arrives', async () => {
    let finish
    const { outcome } = track(() => new Promise((resolve) => (finish = resolve)))
    await vi.advanceTimersByTimeAsync(11_999)
    expect(outcome.failed).toBe(0)
    await vi.advanceTimersByTimeAsync(1)
    expect(outcome.failed).toBe(1)
    finish({ default: 'late screen' })
    await flush()
    expect(outcome.loaded).toBe('late screen')
  })
})
