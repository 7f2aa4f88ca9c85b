import { describe, expect, it } from 'vitest'
import { pricePrecision, formatPrice, formatPercent } from '../../../ui/market-data/priceFormat.js'

describe('price precision', () => {
  it.each([
    [64123.45, 'BTCUSDT', 1],
    [0.00001, 'BTCUSDT', 1],
    [0.000012, 'PEPEUSDT', 10],
    [0.5, 'FOOUSDT', 6],
    [1.5, 'FOOUSDT', 5],
    [50000, 'FOOUSDT', 2],
    [0.0000123, 'FOOUSDT', 10],
    [1e-12, 'FOOUSDT', 10],
    [1000, 'FOOUSDT', 2],
    [999, 'FOOUSDT', 3],
    [0, 'FOOUSDT', 2],
    [-3, 'FOOUSDT', 2],
    [null, 'FOOUSDT', 2],
    [Number.NaN, 'FOOUSDT', 2],
  ])('%s for %s → %i decimals', (price, symbol, decimals) => {
    expect(pricePrecision(price, symbol)).toBe(decimals)
  })
})

describe('price and percent display', () => {
  it.each([
    [64123.5, 'BTCUSDT', '64,123.5'],
    [64123.46, 'BTCUSDT', '64,123.5'],
    [0.5, 'FOOUSDT', '0.500000'],
    [50000, 'FOOUSDT', '50,000.00'],
    [1234567.891, 'ETHUSDT', '1,234,567.89'],
    [undefined, 'BTCUSDT', '—'],
    [null, 'FOOUSDT', '—'],
    [Number.NaN, 'FOOUSDT', '—'],
    [Infinity, 'FOOUSDT', '—'],
    ['12.5', 'FOOUSDT', '—'],
  ])('formatPrice(%s, %s) → %s', (price, symbol, text) => {
    expect(formatPrice(price, symbol)).toBe(text)
  })

  it.each([
    [1.234, '+1.23%'],
    [0, '+0.00%'],
    [-0.5, '-0.50%'],
    [null, '—'],
  ])('formatPercent(%s) → %s', (value, text) => {
    expect(formatPercent(value)).toBe(text)
  })

  it('formats many precisions without changing earlier results', () => {
    const prices = Array.from({ length: 40 }, (_, i) => 10 ** (i % 12 - 6))
    const first = prices.map((price) => formatPrice(price, 'FOOUSDT'))
    expect(prices.map((price) => formatPrice(price, 'FOOUSDT'))).toEqual(first)
  })
})

describe('symbols that are names of object members', () => {
  it.each(['constructor', 'toString', '__proto__', 'valueOf'])('%s gets the rule for symbols outside the table', (symbol) => {
    expect(pricePrecision(1.5, symbol)).toBe(5)
    expect(formatPrice(1.5, symbol)).toBe('1.50000')
  })
})
