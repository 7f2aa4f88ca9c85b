import { describe, expect, it } from 'vitest'
import { menuPlacement, pickerOptions, searchMatches, virtualWindow, visibleRowCount } from '../../../ui/market/symbolSearch.js'
import { afterClosing, normaliseTabs, readTabs, tabsStorageKey } from '../../../ui/market/symbolTabList.js'

const catalog = [
  { symbol: 'BTCUSDT', name: 'Bitcoin' },
  { symbol: 'ETHUSDT', name: 'Ethereum' },
  { symbol: 'ETHFIUSDT', name: 'ether.fi' },
  { symbol: 'SETHUSDT' },
  { symbol: 'SOLUSDT', name: 'Solana' },
]

describe('search matching', () => {
  it.each([
    ['eth', ['ETHUSDT', 'ETHFIUSDT', 'SETHUSDT']],
    ['  Eth ', ['ETHUSDT', 'ETHFIUSDT', 'SETHUSDT']],
    ['usdt', catalog.map((entry) => entry.symbol)],
    ['', []],
    ['   ', []],
    ['xyz', []],
    ['solana', []],
  ])('"%s" → %j', (query, expected) => {
    expect(searchMatches(catalog, query).map((entry) => entry.symbol)).toEqual(expected)
  })

  it('lists at most 30 matches, in catalog order', () => {
    const many = Array.from({ length: 45 }, (_, i) => ({ symbol: `ETH${i}USDT` }))
    const found = searchMatches(many, 'eth')
    expect(found).toHaveLength(30)
    expect(found[0].symbol).toBe('ETH0USDT')
  })

  it('the picker also matches names, caps at 80 and offers "all markets" first without a query', () => {
    expect(pickerOptions(catalog, 'solana', false).map((entry) => entry.symbol)).toEqual(['SOLUSDT'])
    expect(pickerOptions(catalog, 'ETHER', false).map((entry) => entry.symbol)).toEqual(['ETHUSDT', 'ETHFIUSDT'])
    expect(pickerOptions(catalog, '', true)[0]).toEqual({ symbol: '', name: '' })
    expect(pickerOptions(catalog, 'btc', true).map((entry) => entry.symbol)).toEqual(['BTCUSDT'])
    const many = Array.from({ length: 200 }, (_, i) => ({ symbol: `C${i}USDT` }))
    expect(pickerOptions(many, '', false)).toHaveLength(80)
    expect(pickerOptions(many, '', true)).toHaveLength(81)
  })
})

describe('virtual list window', () => {
  it.each([
    ['at the top', { scrollTop: 0, listTop: 330, count: 1500, visibleCount: 18 }, 0, 18],
    ['scrolled inside the list', { scrollTop: 330 + 48 * 100, listTop: 330, count: 1500, visibleCount: 20 }, 95, 115],
    ['scrolled past the end', { scrollTop: 330 + 48 * 1600, listTop: 330, count: 1500, visibleCount: 20 }, 1499, 1500],
    ['an empty list', { scrollTop: 500, listTop: 330, count: 0, visibleCount: 18 }, 0, 0],
  ])('%s', (_, input, first, last) => {
    const window = virtualWindow(input)
    expect([window.first, window.last]).toEqual([first, last])
    expect(window.before + (window.last - window.first) * 48 + window.after).toBe(input.count * 48)
  })

  it('a list 600 px high renders about 30 rows at a time', () => {
    expect(visibleRowCount(600)).toBe(23)
    expect(visibleRowCount(960)).toBe(30)
  })
})

describe('picker placement', () => {
  const anchor = (top, left = 100, height = 30) => ({ top, bottom: top + height, left, width: 80 })

  it('opens below when there is room, above otherwise, kept 12 px inside the window', () => {
    expect(menuPlacement(anchor(100), 1280, 800)).toMatchObject({ below: true, top: 136, width: 360, maxHeight: 440 })
    const above = menuPlacement(anchor(700), 1280, 800)
    expect(above).toMatchObject({ below: false, bottom: 106 })
    expect(above.maxHeight).toBe(440)
    expect(menuPlacement(anchor(100, 1200), 1280, 800).left).toBe(1280 - 12 - 360)
    expect(menuPlacement(anchor(100, -40), 1280, 800).left).toBe(12)
    expect(menuPlacement(anchor(100, 0), 300, 800).width).toBe(276)
  })
})

describe('symbol tabs', () => {
  it('a stored list of 120 with invalid entries keeps its last 100 valid ones and the current symbol', () => {
    const stored = [...Array.from({ length: 120 }, (_, i) => `C${i}USDT`), 'btcusdt', 42, 'C5USDT', '.XUSDT']
    const tabs = normaliseTabs(stored, 'ETHUSDT')
    expect(tabs).toHaveLength(101)
    expect(tabs[0]).toBe('C20USDT')
    expect(tabs.at(-1)).toBe('ETHUSDT')
    expect(normaliseTabs([], 'bad')).toEqual(['BTCUSDT'])
  })

  it('closing the current tab selects its right neighbour, or the new last tab; the last tab stays', () => {
    expect(afterClosing(['A', 'B', 'C'], 'B', 'B')).toEqual({ list: ['A', 'C'], next: 'C' })
    expect(afterClosing(['A', 'B', 'C'], 'C', 'C')).toEqual({ list: ['A', 'B'], next: 'B' })
    expect(afterClosing(['A', 'B', 'C'], 'A', 'C')).toEqual({ list: ['B', 'C'], next: null })
    const only = ['A']
    expect(afterClosing(only, 'A', 'A').list).toBe(only)
  })

  it('lists are kept per account, unreadable data reads as empty', () => {
    expect(tabsStorageKey('a@b.c')).toBe('ombrix-chart-tabs-v1:"a@b.c"')
    expect(tabsStorageKey('')).toBe('ombrix-chart-tabs-v1:"guest"')
    localStorage.setItem(tabsStorageKey('x@y.z'), '{broken')
    expect(readTabs('x@y.z')).toEqual([])
  })
})
