import { describe, expect, it } from 'vitest'
import { isValidSymbol, baseAsset } from '../../../ui/market-data/symbols.js'

describe('symbol rule', () => {
  it.each([
    ['BTCUSDT', true],
    ['1000PEPEUSDT', true],
    ['比特币USDT', true],
    ['ΑΒΓUSDT', true],
    ['A'.repeat(28) + 'USDT', true],
    ['A'.repeat(29) + 'USDT', false],
    ['USDT', false],
    ['btcusdt', false],
    ['αβγUSDT', false],
    ['BTCUSD', false],
    ['BTC-USDT', false],
    ['BTC USDT', false],
    ['BTCUSDT ', false],
    ['../USDT', false],
    [null, false],
    [42, false],
  ])('%s → %s', (value, valid) => {
    expect(isValidSymbol(value)).toBe(valid)
  })

  it.each([
    ['BTCUSDT', 'BTC'],
    ['USDTUSDT', 'USDT'],
    ['狗狗币USDT', '狗狗币'],
    ['ETH', 'ETH'],
  ])('base asset of %s is %s', (symbol, base) => {
    expect(baseAsset(symbol)).toBe(base)
  })
})
