import { describe, expect, it } from 'vitest'
import { CooldownRegistry } from '../../../ui/market-data/cooldownRegistry.js'

function failure(status, extra = {}) {
  return Object.assign(new Error(`HTTP ${status}`), { status, ...extra })
}

function registry({ random = () => 0 } = {}) {
  const clock = { now: 1_000_000 }
  const cooldowns = new CooldownRegistry({ now: () => clock.now, random })
  const blockedFor = (key) => {
    // Milliseconds until the key is free again, found by stepping the clock.
    const start = clock.now
    let low = 0
    let high = 200_000
    while (low < high) {
      const mid = Math.floor((low + high) / 2)
      clock.now = start + mid
      if (cooldowns.blocked(key)) low = mid + 1
      else high = mid
    }
    clock.now = start
    return low
  }
  return { clock, cooldowns, blockedFor }
}

describe('CooldownRegistry', () => {
  it('blocks for about 5, 10, 20, 40, 60 and 60 s on consecutive failures', () => {
    const { cooldowns, blockedFor } = registry()
    const spans = []
    for (let i = 0; i < 6; i += 1) {
      cooldowns.fail('/fear-greed', failure(503))
      spans.push(blockedFor('/fear-greed'))
    }
    expect(spans).toEqual([5000, 10000, 20000, 40000, 60000, 60000])
  })

  it('adds up to 15 % of jitter', () => {
    const { cooldowns, blockedFor } = registry({ random: () => 0.999999 })
    cooldowns.fail('/x', failure(500))
    expect(blockedFor('/x')).toBe(Math.ceil(5000 * 1.15 - 0.01))
  })

  it('keeps a 429 blocked for at least its retry-after, even on the first failure', () => {
    const { cooldowns, blockedFor } = registry()
    const error = failure(429, { retryAfter: 30 })
    cooldowns.fail('/market/liquidations?symbol=BTCUSDT', error)
    expect(blockedFor('/market/liquidations?symbol=BTCUSDT')).toBe(30000)
    expect(cooldowns.blocked('/market/liquidations?symbol=BTCUSDT')).toBe(error)
  })

  it('reads a 429 without retry-after as 60 s and a tiny one as at least 1 s', () => {
    const { cooldowns, blockedFor } = registry()
    cooldowns.fail('/a', failure(429))
    cooldowns.fail('/b', failure(429, { retryAfter: 0.2 }))
    expect(blockedFor('/a')).toBe(60000)
    expect(blockedFor('/b')).toBe(5000)
  })

  it.each([
    ['a 404', failure(404)],
    ['a 400', failure(400)],
    ['an abort', Object.assign(new Error('Request aborted'), { name: 'AbortError' })],
  ])('lets %s block nothing', (_, error) => {
    const { cooldowns } = registry()
    cooldowns.fail('/v1/news/macro?limit=10', error)
    expect(cooldowns.blocked('/v1/news/macro?limit=10')).toBeNull()
    expect(cooldowns.size).toBe(0)
  })

  it('counts a failure without status (network, time-out) and forgets it on success', () => {
    const { cooldowns } = registry()
    cooldowns.fail('/x', new Error('请求超时，请重试'))
    expect(cooldowns.blocked('/x')?.message).toBe('请求超时，请重试')
    cooldowns.success('/x')
    expect(cooldowns.blocked('/x')).toBeNull()
  })

  it('keeps at most 128 rows, evicting the oldest', () => {
    const { cooldowns } = registry()
    for (let i = 0; i < 130; i += 1) cooldowns.fail(`/p${i}`, failure(500))
    expect(cooldowns.size).toBe(128)
    expect(cooldowns.blocked('/p0')).toBeNull()
    expect(cooldowns.blocked('/p1')).toBeNull()
    expect(cooldowns.blocked('/p2')).not.toBeNull()
  })

  it('clears the rows a predicate accepts, or all', () => {
    const { cooldowns } = registry()
    cooldowns.fail('/market/a', failure(500))
    cooldowns.fail('/news/b', failure(500))
    cooldowns.clear((key) => key.startsWith('/market/'))
    expect(cooldowns.blocked('/market/a')).toBeNull()
    expect(cooldowns.blocked('/news/b')).not.toBeNull()
    cooldowns.clear()
    expect(cooldowns.size).toBe(0)
  })
})
