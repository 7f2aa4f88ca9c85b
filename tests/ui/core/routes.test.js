import { describe, expect, test } from 'vitest'
import { parseRoute, writeRoute, routeMatchesEntry } from '../../../ui/core/routes.js'
import { pushEntry, BACK_STACK_LIMIT } from '../../../ui/core/backStack.js'
import { normaliseCoinName } from '../../../ui/core/symbolName.js'

const EVM = '0x' + 'aB'.repeat(20)

describe('route parse', () => {
  test.each([
    ['', { tab: 'home' }],
    ['#/', { tab: 'home' }],
    ['#/home', { tab: 'home' }],
    ['#smart', { tab: 'smart' }],
    ['#/ai', { tab: 'ai' }],
    ['#/mine', { tab: 'mine' }],
    ['#/market', { tab: 'market', scene: 'main' }],
    ['#/market/news', { tab: 'market', scene: 'news' }],
    ['#/market/calendar', { tab: 'market', scene: 'calendar' }],
    ['#/market/other', { tab: 'market', scene: 'main' }],
    ['#/coin/BTCUSDT', { tab: 'coin', symbol: 'BTCUSDT' }],
    ['#/coin/1000PEPEUSDT', { tab: 'coin', symbol: '1000PEPEUSDT' }],
    [`#/coin/${encodeURIComponent('币安人生USDT')}`, { tab: 'coin', symbol: '币安人生USDT' }],
    ['#/coin', { tab: 'coin', symbol: 'ETHUSDT' }],
    [`#/wallet/gmx/${EVM}`, { tab: 'wallet', wallet: { platform: 'gmx', address: EVM } }],
  ])('%s', (hash, route) => {
    expect(parseRoute(hash, 'ETHUSDT')).toEqual(route)
  })

  test.each([
    ['a lower-case coin', '#/coin/btcusdt'],
    ['a coin without the USDT suffix', '#/coin/BTC'],
    ['a badly encoded coin', '#/coin/%E0%A4%A'],
    ['an unknown tab', '#/settings'],
    ['a wallet with an unknown platform', `#/wallet/binance/${EVM}`],
    ['a wallet whose address does not fit the platform', `#/wallet/dydx/${EVM}`],
    ['a wallet without an address', '#/wallet/gmx'],
  ])('ignores %s', (_, hash) => {
    expect(parseRoute(hash, 'ETHUSDT')).toBeNull()
  })
})

describe('route write', () => {
  test.each([
    [{ tab: 'home' }, '#/home'],
    [{ tab: 'market', marketScene: 'main' }, '#/market'],
    [{ tab: 'market', marketScene: 'news' }, '#/market/news'],
    [{ tab: 'coin', symbol: '币安人生USDT' }, `#/coin/${encodeURIComponent('币安人生USDT')}`],
    [{ tab: 'wallet', wallet: { platform: 'gmx', address: EVM } }, `#/wallet/gmx/${EVM}`],
    [{ tab: 'wallet', wallet: null }, '#/wallet'],
  ])('%o → %s', (state, hash) => {
    expect(writeRoute(state)).toBe(hash)
  })

  test('a written route parses back to the same place', () => {
    for (const state of [
      { tab: 'market', marketScene: 'calendar' },
      { tab: 'coin', symbol: 'SOLUSDT' },
      { tab: 'wallet', wallet: { platform: 'hyperliquid', address: EVM } },
    ]) {
      const route = parseRoute(writeRoute(state), 'BTCUSDT')
      expect(route.tab).toBe(state.tab)
    }
  })

  test('a back-stack entry matches only the same coin or wallet', () => {
    const coin = { tab: 'coin', symbol: 'BTCUSDT' }
    expect(routeMatchesEntry({ tab: 'coin', symbol: 'BTCUSDT' }, coin)).toBe(true)
    expect(routeMatchesEntry({ tab: 'coin', symbol: 'ETHUSDT' }, coin)).toBe(false)
    const wallet = { tab: 'wallet', wallet: { platform: 'gmx', address: EVM } }
    expect(routeMatchesEntry({ tab: 'wallet', wallet: { platform: 'gmx', address: EVM } }, wallet)).toBe(true)
    expect(routeMatchesEntry({ tab: 'wallet', wallet: { platform: 'ostium', address: EVM } }, wallet)).toBe(false)
    expect(routeMatchesEntry({ tab: 'home' }, undefined)).toBe(false)
  })
})

test('the back stack keeps only the last 15 entries', () => {
  const stack = []
  for (let index = 1; index <= 16; index += 1) pushEntry(stack, { tab: 'coin', symbol: `C${index}USDT` })
  expect(stack).toHaveLength(BACK_STACK_LIMIT)
  expect(stack[0].symbol).toBe('C2USDT')
  expect(stack[14].symbol).toBe('C16USDT')
})

test.each([
  ['kpepe', '1000PEPEUSDT'],
  ['ETH', 'ETHUSDT'],
  ['ethusdt', 'ETHUSDT'],
  ['PEPEUSDT', '1000PEPEUSDT'],
  ['kShib', '1000SHIBUSDT'],
  ['BONK', '1000BONKUSDT'],
  ['kfloki', '1000FLOKIUSDT'],
  ['KAVA', 'KAVAUSDT'],
  ['  sol ', 'SOLUSDT'],
])('go-coin normalises %s to %s', (name, symbol) => {
  expect(normaliseCoinName(name)).toBe(symbol)
})
