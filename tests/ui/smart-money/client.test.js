import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { deferred } from '../../support/deferred.js'

// The service is a queue of answers the test settles; every call is recorded.
const service = { calls: [], pending: [] }
vi.mock('../../../ui/core/serviceClient.js', () => ({
  serviceRequest: (path, options = {}) => {
    const call = { path, options, ...deferred() }
    service.calls.push(call)
    service.pending.push(call)
    return call.promise
  },
}))

const DEFAULT_FEED =
  'feed?limit=30&min_amount=0&only_followed=false&only_open=false&only_verified=false&paged=true&sort=important'
const clock = { now: 1_700_000_000_000 }
let client

function signIn(email = 'a@example.com', token = 'token-a') {
  localStorage.setItem('ombrix_email', email)
  localStorage.setItem('ombrix_token', token)
}

function failure(status, extra = {}) {
  return Object.assign(new Error(`HTTP ${status}`), { status, ...extra })
}

async function answerNext(value) {
  const call = service.pending.shift()
  call.resolve(value)
  await Promise.resolve()
  return call
}

async function failNext(error) {
  const call = service.pending.shift()
  call.reject(error)
  return call
}

async function freshClient() {
  vi.resetModules()
  client = await import('../../../ui/smart-money/smartMoneyClient.js')
  client.setClockForTests(() => clock.now)
  return client
}

beforeEach(async () => {
  localStorage.clear()
  service.calls = []
  service.pending = []
  clock.now = 1_700_000_000_000
  signIn()
  await freshClient()
})

afterEach(() => {
  window.dispatchEvent(new Event('ombrix:unauth'))
})

describe('paths', () => {
  it.each([
    [() => client.feedPath(client.DEFAULT_FEED_QUERY), DEFAULT_FEED],
    [() => client.feedPath({ sort: 'latest', symbol: null, platform: undefined }), 'feed?sort=latest'],
    [() => client.feedPath({}), 'feed'],
    [() => client.discoverPath(240, 'BTC'), 'discover?window_min=240&symbol=BTC'],
    [() => client.discoverPath(), 'discover?window_min=60'],
    [() => client.leaderboardPath(), 'leaderboard?tab=verified&limit=30&days=30'],
    [() => client.detailPath('0xAb/c', 'dydx', 90), 'wallets/0xAb%2Fc?platform=dydx&days=90'],
  ])('%#: %s', (build, path) => {
    expect(build()).toBe(path)
  })

  it('reads with the token, a caller priority and the 8 s limit for the lists', async () => {
    client.discover(60, undefined, { priority: 'high' })
    client.walletDetail('0x' + 'a'.repeat(40))
    const [list, detail] = service.calls
    expect(list.path).toBe('/v1/smart-money/discover?window_min=60')
    expect(list.options).toMatchObject({ auth: true, priority: 'high', timeout: 8000 })
    expect(detail.path).toBe(`/v1/smart-money/wallets/0x${'a'.repeat(40)}?platform=hyperliquid&days=30`)
    expect(detail.options.timeout).toBeUndefined()
  })
})

describe('sharing and reuse', () => {
  it('shares one in-flight request between readers and answers the same object', async () => {
    const first = client.feed(client.DEFAULT_FEED_QUERY)
    const second = client.feed({ ...client.DEFAULT_FEED_QUERY })
    expect(service.calls).toHaveLength(1)
    const page = { items: [], as_of: '2023-11-14T22:13:20Z' }
    await answerNext(page)
    expect(await first).toBe(page)
    expect(await second).toBe(page)
  })

  it('reuses a fetched value for 5 s, then asks again', async () => {
    const read = () => client.subs()
    const value = [{ id: 1 }]
    const first = read()
    await answerNext(value)
    await first
    clock.now += 5000
    expect(await read()).toBe(value)
    expect(service.calls).toHaveLength(1)
    clock.now += 1
    read()
    expect(service.calls).toHaveLength(2)
  })

  it('reads nothing and returns nothing cached while signed out', async () => {
    localStorage.removeItem('ombrix_token')
    await expect(client.subs()).rejects.toMatchObject({ name: 'AbortError' })
    expect(client.cached('subs')).toBeNull()
    expect(service.calls).toHaveLength(0)
  })
})

describe('cool-down after failures', () => {
  it('fails at once with the stored error while blocked, and asks again afterwards', async () => {
    const error = failure(503)
    const first = client.leaderboard()
    await failNext(error)
    await expect(first).rejects.toBe(error)
    await expect(client.leaderboard()).rejects.toBe(error)
    expect(service.calls).toHaveLength(1)
    clock.now += 5000 * 1.15 + 1
    client.leaderboard()
    expect(service.calls).toHaveLength(2)
  })

  it.each([
    ['a 404 leaves no trace', failure(404), 1, true],
    ['a 429 with retry-after 120 s blocks for at least 120 s', failure(429, { retryAfter: 120 }), 119_999, false],
  ])('%s', async (_, error, waited, asksAgain) => {
    const first = client.feed(client.DEFAULT_FEED_QUERY)
    await failNext(error)
    await expect(first).rejects.toBe(error)
    clock.now += waited
    const again = client.feed(client.DEFAULT_FEED_QUERY)
    if (!asksAgain) await expect(again).rejects.toBe(error)
    expect(service.calls).toHaveLength(asksAgain ? 2 : 1)
  })

  it('a write empties the cool-down registry', async () => {
    const first = client.leaderboard()
    await failNext(failure(500))
    await expect(first).rejects.toBeTruthy()
    const write = client.addSub('0x' + '1'.repeat(40))
    await answerNext({ id: 9 })
    await write
    client.leaderboard()
    expect(service.calls.at(-1).path).toContain('leaderboard?')
  })
})

describe('invalidation after writes', () => {
  async function fill(read, value) {
    const promise = read()
    await answerNext(value)
    return promise
  }

  async function fillAll() {
    await fill(() => client.feed(client.DEFAULT_FEED_QUERY), { items: [1] })
    await fill(() => client.subs(), [{ id: 1 }])
    await fill(() => client.discover(60), { clues: [] })
    await fill(() => client.leaderboard(), { items: [] })
  }

  const present = () => ({
    feed: client.cachedFeed(client.DEFAULT_FEED_QUERY) !== null,
    subs: client.cached('subs') !== null,
    discover: client.cachedDiscovery(60) !== null,
    rank: client.cachedRank('verified', 30, 30) !== null,
  })

  it.each([
    ['following', () => client.addSub('0x' + '1'.repeat(40), 10000, 'lighter'), { feed: false, subs: false, discover: false, rank: true }],
    ['unfollowing', () => client.delSub(7), { feed: false, subs: false, discover: false, rank: true }],
    ['changing alerts', () => client.patchSub(7, { min_amount_usd: 5 }), { feed: false, subs: false, discover: false, rank: true }],
    ['marking as seen', () => client.seen({ cursor: 3 }), { feed: true, subs: false, discover: false, rank: true }],
  ])('%s drops what it may have changed, in memory and in storage', async (_, write, expected) => {
    await fillAll()
    const events = []
    window.addEventListener('ombrix:smart-subscriptions', () => events.push('event'), { once: true })
    const done = write()
    await answerNext({ ok: true })
    await done
    expect(present()).toEqual(expected)
    await freshClient()
    expect(present()).toEqual(expected)
    expect(events).toEqual(['event'])
  })

  it('sends the write bodies of the service', async () => {
    client.addSub('0xabc', undefined, undefined)
    client.patchSub('s/1', { in_app_enabled: false })
    client.seen({ a: 1 })
    expect(service.calls.map((call) => [call.path, call.options.method, call.options.body])).toEqual([
      ['/v1/smart-money/subs', 'POST', { address: '0xabc', min_amount_usd: 10000 }],
      ['/v1/smart-money/subs/s%2F1', 'PATCH', { in_app_enabled: false }],
      ['/v1/smart-money/subs/seen', 'POST', { a: 1 }],
    ])
  })

  it('drops a read that was in flight when a write changed its cache class', async () => {
    const pendingFeed = client.feed(client.DEFAULT_FEED_QUERY)
    const write = client.delSub(1)
    const writeCall = service.pending.pop()
    writeCall.resolve({})
    await write
    await answerNext({ items: ['old'] })
    await expect(pendingFeed).rejects.toMatchObject({ name: 'AbortError', message: 'View changed' })
    expect(client.cachedFeed(client.DEFAULT_FEED_QUERY)).toBeNull()
  })
})

describe('account switch and sign-out', () => {
  it('never shows one account the values of another', async () => {
    const read = client.subs()
    await answerNext([{ id: 'a' }])
    await read
    signIn('b@example.com', 'token-b')
    expect(client.cached('subs')).toBeNull()
    signIn()
    expect(client.cached('subs')).toEqual([{ id: 'a' }])
  })

  it('drops an answer that arrives after the account changed, and a write answer too', async () => {
    const read = client.discover(60)
    const write = client.addSub('0x' + '2'.repeat(40))
    signIn('b@example.com', 'token-b')
    await answerNext({ clues: [] })
    await answerNext({ id: 1 })
    await expect(read).rejects.toMatchObject({ name: 'AbortError' })
    await expect(write).rejects.toMatchObject({ message: 'Account changed' })
    signIn()
    expect(client.cachedDiscovery(60)).toBeNull()
  })

  it('signing out while a discovery read is in flight stores nothing', async () => {
    const read = client.discover(60)
    window.dispatchEvent(new Event('ombrix:unauth'))
    await answerNext({ clues: [{ id: 1 }] })
    await expect(read).rejects.toMatchObject({ name: 'AbortError' })
    expect(client.cachedDiscovery(60)).toBeNull()
    client.discover(60)
    expect(service.calls).toHaveLength(2)
  })
})

describe('the persistent level', () => {
  it.each([
    ['a feed page lives 24 h', DEFAULT_FEED, () => client.feed(client.DEFAULT_FEED_QUERY), 86_399_999, true],
    ['a feed page older than 24 h is gone', DEFAULT_FEED, () => client.feed(client.DEFAULT_FEED_QUERY), 86_400_000, false],
    ['other values live 5 min', 'subs', () => client.subs(), 299_999, true],
    ['other values older than 5 min are gone', 'subs', () => client.subs(), 300_000, false],
  ])('%s', async (_, path, read, age, kept) => {
    const promise = read()
    await answerNext({ marker: path })
    await promise
    clock.now += age
    vi.spyOn(Date, 'now').mockReturnValue(clock.now)
    await freshClient()
    expect(client.cached(path)).toEqual(kept ? { marker: path } : null)
    vi.restoreAllMocks()
  })

  it('keeps the last 16 values per account and removes the ones that fall off', async () => {
    for (let index = 0; index < 18; index += 1) {
      const read = client.walletDetail('0x' + String(index).padStart(40, '0'))
      await answerNext({ index })
      await read
    }
    const keys = Object.keys(localStorage).filter((key) => key.startsWith('ombrix-sm-cache:a@example.com:wallets/'))
    expect(keys).toHaveLength(16)
    await freshClient()
    expect(client.cachedDetail('0x' + '0'.repeat(40))).toBeNull()
    expect(client.cachedDetail('0x' + '17'.padStart(40, '0'))).toEqual({ index: 17 })
  })

  it('holds at most 64 values in memory', async () => {
    const blocked = vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new Error('quota')
    })
    try {
      for (let index = 0; index < 65; index += 1) {
        const read = client.walletDetail('0x' + String(index).padStart(40, '0'))
        await answerNext({ index })
        await read
      }
      expect(client.cachedDetail('0x' + '0'.repeat(40))).toBeNull()
      expect(client.cachedDetail('0x' + '1'.padStart(40, '0'))).toEqual({ index: 1 })
    } finally {
      blocked.mockRestore()
    }
  })
})

describe('dashboard snapshots', () => {
  const DISCOVERY = 'discover?window_min=60'

  it('ignores a snapshot older than the cached value and unknown paths', async () => {
    const read = client.discover(60)
    await answerNext({ as_of: '2023-11-14T22:10:00Z', clues: [] })
    await read
    client.acceptPublicSnapshot(DISCOVERY, { as_of: '2023-11-14T22:00:00Z', clues: [{ id: 'old' }] })
    client.acceptPublicSnapshot('discover?window_min=5', { as_of: '2023-11-14T23:00:00Z', clues: [] })
    expect(client.cachedDiscovery(60).clues).toEqual([])
    expect(client.cached('discover?window_min=5')).toBeNull()
  })

  it('marks followed wallets from the cached subscriptions and keeps the unread count', async () => {
    const read = client.subs()
    await answerNext([{ wallet: { id: 5 } }, { wallet_id: 6 }])
    await read
    client.acceptPublicSnapshot(DISCOVERY, {
      as_of: '2023-11-14T22:00:00Z',
      unread: 99,
      clues: [{ id: 'c', members: [{ wallet_id: 5, address: 'x' }, { wallet_id: 6, address: 'x' }, { wallet_id: 7, address: 'y' }] }],
      named_actions: [{ id: 1, wallet_id: 6 }, { id: 2, wallet_id: 8 }],
    })
    const value = client.cachedDiscovery(60)
    expect(value.unread).toBe(0)
    expect(value.clues[0].members.map((member) => member.followed)).toEqual([true, true, false])
    expect(value.clues[0].followed_count).toBe(1)
    expect(value.named_actions.map((action) => action.followed)).toEqual([true, false])
  })

  it('serves a snapshot for 40 s without a request, memory only', async () => {
    const snapshot = { as_of: '2023-11-14T22:00:00Z', items: [] }
    client.acceptPublicSnapshot(DEFAULT_FEED, snapshot)
    expect(await client.feed(client.DEFAULT_FEED_QUERY)).toBe(snapshot)
    clock.now += 40_000
    client.feed(client.DEFAULT_FEED_QUERY)
    expect(service.calls).toHaveLength(1)
    expect(localStorage.getItem(`ombrix-sm-cache:a@example.com:${DEFAULT_FEED}`)).toBeNull()
  })

  it('answers a coin from a newer all-market discovery, filtered to the coin', async () => {
    client.acceptPublicSnapshot(DISCOVERY, {
      as_of: '2023-11-14T22:00:00Z',
      clues: [{ id: 1, symbol: 'BTC' }, { id: 2, symbol: 'ETH' }],
      named_actions: [{ id: 3, symbol: 'ETH' }],
    })
    const value = client.cachedDiscovery(60, 'ETHUSDT')
    expect(value.clues.map((clue) => clue.id)).toEqual([2])
    expect(value.named_actions.map((action) => action.id)).toEqual([3])
  })
})

describe('home insights', () => {
  const record = (as_of, extra = {}) => ({ as_of, clues: [], named_actions: [], signals: {}, followed_actions: [{ id: 1 }], ...extra })

  it('shares one load, reuses it for 30 s and refuses an answer without clues', async () => {
    const first = client.loadHomeInsights()
    const second = client.loadHomeInsights()
    expect(first).toBe(second)
    await answerNext(record('2023-11-14T22:00:00Z'))
    await first
    clock.now += 30_000
    await client.loadHomeInsights()
    expect(service.calls).toHaveLength(1)
    const forced = client.loadHomeInsights(true)
    await answerNext({ as_of: 'nonsense' })
    await expect(forced).rejects.toThrow('重点线索暂时不可用')
    expect(client.cachedHomeInsights().as_of).toBe('2023-11-14T22:00:00Z')
  })

  it('persists a reduced record without the followed actions', async () => {
    const load = client.loadHomeInsights()
    await answerNext(record('2023-11-14T22:00:00Z', { extra: 1, clues: [{ id: 'c', secret: 2, members: [{ wallet_id: 1, junk: 3 }] }] }))
    await load
    const stored = JSON.parse(localStorage.getItem('ombrix-home-insights-public-v1'))
    expect(stored.data).toEqual({ as_of: '2023-11-14T22:00:00Z', clues: [{ id: 'c', members: [{ wallet_id: 1 }] }], named_actions: [], signals: {} })
  })

  it('takes a newer dashboard record and keeps the followed actions in memory', async () => {
    const load = client.loadHomeInsights()
    await answerNext(record('2023-11-14T22:00:00Z'))
    await load
    client.acceptHomeInsights({ as_of: '2023-11-14T21:00:00Z', clues: [{ id: 'older' }] })
    client.acceptHomeInsights({ as_of: '2023-11-14T23:00:00Z', clues: [{ id: 'newer' }] })
    expect(client.cachedHomeInsights()).toMatchObject({ clues: [{ id: 'newer' }], followed_actions: [{ id: 1 }] })
  })
})

describe('prefetch', () => {
  it('warms the four opening paths at once in parallel mode, accepting the shell options object', async () => {
    client.prefetch({ priority: 'high', parallel: true })
    expect(service.calls.map((call) => call.path.replace('/v1/smart-money/', ''))).toEqual([
      'discover?window_min=60',
      DEFAULT_FEED,
      'subs',
      'leaderboard?tab=verified&limit=30&days=30',
    ])
    expect(service.calls.every((call) => call.options.priority === 'high')).toBe(true)
  })

  it('runs one after another and stops when the guard fails', async () => {
    let allowed = true
    const run = client.prefetch('low', false, () => allowed)
    expect(service.calls).toHaveLength(1)
    allowed = false
    await failNext(failure(500))
    await run
    expect(service.calls).toHaveLength(1)
  })
})
