import { describe, expect, it, vi } from 'vitest'

const symbols = { set: new Set(['BTCUSDT', '1000PEPEUSDT', 'ETHUSDT']), fail: false }
vi.mock('../../../ui/core/tradableSymbols.js', () => ({
  tradableSymbols: () => (symbols.fail ? Promise.reject(new Error('offline')) : Promise.resolve(symbols.set)),
}))

const {
  DEFAULT_FILTER,
  changedFilterCount,
  discoveryItems,
  discoverySpacing,
  feedQuery,
  mergeRows,
  unreadBadge,
  unreadTotal,
} = await import('../../../ui/smart-money/smartLists.js')
const { normaliseSearchSymbol, resolveSearch } = await import('../../../ui/smart-money/walletSearch.js')
const { feedPath } = await import('../../../ui/smart-money/smartMoneyClient.js')

const NOW = Date.parse('2026-03-01T12:00:00Z')
const EVM = '0x' + 'ab'.repeat(20)
const iso = (ms) => new Date(ms).toISOString()
const row = (id, endedAt = NOW - id * 1000) => ({ id, ended_at: iso(endedAt) })
const identity = (extra = {}) => ({ name: 'Orca Desk', status: 'confirmed', review_due_at: '2026-04-01T00:00:00Z', ...extra })
const action = (extra = {}) => ({
  id: 1,
  identity: identity(),
  platform: 'hyperliquid',
  address: EVM,
  action: 'add',
  side: 'long',
  amount_usd: 50000,
  ended_at: iso(NOW - 10 * 60_000),
  symbol: 'BTC',
  ...extra,
})

describe('feed query', () => {
  it('sends the flags and amount always, platform and symbol only when set', () => {
    expect(feedPath(feedQuery('important', DEFAULT_FILTER))).toBe(
      'feed?limit=30&min_amount=0&only_followed=false&only_open=false&only_verified=false&paged=true&sort=important',
    )
    expect(feedPath(feedQuery('latest', { ...DEFAULT_FILTER, symbol: 'ETH', platform: 'dydx' }))).toBe(
      'feed?limit=30&min_amount=0&only_followed=false&only_open=false&only_verified=false&paged=true&platform=dydx&sort=latest&symbol=ETH',
    )
  })

  it('counts the filter fields that differ from their defaults', () => {
    expect(changedFilterCount(DEFAULT_FILTER)).toBe(0)
    expect(changedFilterCount({ ...DEFAULT_FILTER, symbol: 'BTC', only_open: true, min_amount: 10000 })).toBe(3)
  })
})

describe('row merge', () => {
  const old = Array.from({ length: 200 }, (_, index) => row(index + 10))

  it('a background refresh of 5 new rows into 200 keeps 200: the new ones first', () => {
    const fresh = [row(1), row(2), row(3), row(4), row(5)]
    const merged = mergeRows(old, fresh, { background: true })
    expect(merged).toHaveLength(200)
    expect(merged.slice(0, 5).map((r) => r.id)).toEqual([1, 2, 3, 4, 5])
    expect(merged.at(-1).id).toBe(204)
  })

  it('replaces rows with the same id and keeps at least 180 on a short list', () => {
    const merged = mergeRows([row(1), row(2)], [{ ...row(2), amount_usd: 9 }], { background: true })
    expect(merged.map((r) => [r.id, r.amount_usd])).toEqual([[2, 9], [1, undefined]])
  })

  it('sorted by time: ended_at descending, ties by numeric id', () => {
    const tie = NOW - 5000
    const merged = mergeRows([row(3, tie), row(1, NOW)], [row('10', tie), row(2, NOW - 1)], { background: true, byTime: true })
    expect(merged.map((r) => r.id)).toEqual([1, 2, '10', 3])
  })

  it('"more" appends and a foreground load replaces', () => {
    expect(mergeRows([row(1)], [row(2)], { more: true }).map((r) => r.id)).toEqual([1, 2])
    expect(mergeRows([row(1)], [row(2)]).map((r) => r.id)).toEqual([2])
  })
})

describe('discovery list', () => {
  const clue = (id, latest, amount, followed = 0) => ({ id, latest_at: iso(latest), amount_usd: amount, followed_count: followed })
  const discovery = {
    clues: [clue('a', NOW - 60_000, 10, 0), clue('b', NOW - 30_000, 30, 2), clue('c', NOW - 90_000, 20, 2)],
    named_actions: [action({ id: 7, amount_usd: 25, ended_at: iso(NOW - 45_000) })],
  }

  it.each([
    ['recent', ['b', 'named-action:7', 'a', 'c']],
    ['amount', ['b', 'named-action:7', 'c', 'a']],
    ['followed', ['b', 'c', 'named-action:7', 'a']],
  ])('sorts by %s', (sort, ids) => {
    const items = discoveryItems(discovery, { sort, now: NOW, windowMin: 60 })
    expect(items.map((item) => item.id)).toEqual(ids)
  })

  it.each([
    ['a passed review date', { identity: identity({ review_due_at: '2026-02-01T00:00:00Z' }) }],
    ['a suspected identity', { identity: identity({ status: 'suspected' }) }],
    ['an invalid pair', { platform: 'dydx' }],
    ['an unknown action', { action: 'liquidate' }],
    ['no side', { side: 'flat' }],
    ['a zero amount', { amount_usd: 0 }],
    ['an amount as text', { amount_usd: '50000' }],
    ['a time outside the window', { ended_at: iso(NOW - 61 * 60_000) }],
    ['a time in the future', { ended_at: iso(NOW + 60_000) }],
    ['another coin', { symbol: 'ETH' }],
  ])('drops an identity action with %s', (_, extra) => {
    const items = discoveryItems({ named_actions: [action(extra)] }, { now: NOW, windowMin: 60, coin: 'BTC' })
    expect(items).toEqual([])
  })

  it('keeps a valid identity action as a list item', () => {
    const [item] = discoveryItems({ named_actions: [action({ followed: true })] }, { now: NOW, windowMin: 60, coin: 'BTC' })
    expect(item).toMatchObject({ id: 'named-action:1', kind: 'named_action', symbol: 'BTC', followed_count: 1 })
  })
})

describe('refresh spacing and unread', () => {
  it.each([
    [0, 30000],
    [1, 5000],
    [2, 10000],
    [3, 20000],
    [4, 30000],
    [9, 30000],
  ])('after %i failures the spacing is %i ms', (failures, spacing) => {
    expect(discoverySpacing(failures)).toBe(spacing)
  })

  it('sums unread actions and caps the badge at 99+', () => {
    expect(unreadTotal([{ unread: 2 }, { unread: '3' }, {}, null])).toBe(5)
    expect([unreadBadge(99), unreadBadge(100)]).toEqual(['99', '99+'])
  })
})

describe('search', () => {
  const lookup = vi.fn()

  it.each([
    ['pepe', '1000PEPEUSDT'],
    ['kPEPE', '1000PEPEUSDT'],
    ['btcusdt', 'BTCUSDT'],
    ['shib', '1000SHIBUSDT'],
  ])('%s is looked up as %s', (text, symbol) => {
    expect(normaliseSearchSymbol(text)).toBe(symbol)
  })

  it('a coin goes to its page with the upper-cased text', async () => {
    await expect(resolveSearch('pepe', { lookup })).resolves.toEqual({ kind: 'coin', coin: 'PEPE' })
  })

  it.each([
    ['0x' + '1'.repeat(39), '请输入完整的钱包地址'],
    ['dydx1abc', '请输入完整的钱包地址'],
    ['BTC-PERP', '请输入币种代码或完整钱包地址'],
    ['DOGE', '未找到币种，请输入币种代码或完整钱包地址'],
  ])('%s fails with "%s"', async (text, message) => {
    await expect(resolveSearch(text, { lookup })).rejects.toThrow(message)
  })

  it('a catalog failure and unknown or unrecognised wallets have their own messages', async () => {
    symbols.fail = true
    await expect(resolveSearch('eth', { lookup })).rejects.toThrow('币种查询暂时不可用，请重试')
    symbols.fail = false
    lookup.mockResolvedValueOnce({ in_db: false })
    await expect(resolveSearch(EVM, { lookup })).rejects.toThrow('暂未收录该地址的公开交易记录，不能据此判断其是否持仓')
    lookup.mockResolvedValueOnce({ in_db: true, platform: 'dydx', address: EVM })
    await expect(resolveSearch(EVM, { lookup })).rejects.toThrow('地址来源暂时无法识别，请重试')
    lookup.mockResolvedValueOnce({ in_db: true, platform: 'lighter', address: EVM })
    await expect(resolveSearch(EVM, { lookup })).resolves.toEqual({ kind: 'wallet', platform: 'lighter', address: EVM })
  })
})
