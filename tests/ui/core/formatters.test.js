import { afterEach, describe, expect, it, vi } from 'vitest'
import {
  formatCompactDateTime,
  formatDateStyle,
  formatNumber,
  formatShortDateTime,
  serviceTimeToMs,
} from '../../../ui/core/formatters.js'
import { storeBounded } from '../../../ui/core/boundedMap.js'

afterEach(() => {
  vi.restoreAllMocks()
  vi.useRealTimers()
})

describe('formatNumber', () => {
  it.each([
    [1234.5, [], '1,234.5'],
    [2, [2, 2], '2.00'],
    ['1234567.891', [0, 2], '1,234,567.89'],
    [0.123456, [0, 4], '0.1235'],
    [5, [3, 1], '5.000'],
  ])('%s with %j gives %s', (value, decimals, expected) => {
    expect(formatNumber(value, ...decimals)).toBe(expected)
  })
})

describe('service time values', () => {
  it.each([
    [1_777_885_500, Date.UTC(2026, 4, 4, 9, 5)],
    ['2026-05-04', Date.UTC(2026, 4, 4)],
    [{ year: 2026, month: 5, day: 4 }, Date.UTC(2026, 4, 4)],
  ])('%j', (time, ms) => {
    expect(serviceTimeToMs(time)).toBe(ms)
  })

  it('rejects anything else', () => {
    expect(serviceTimeToMs('4 May')).toBeNaN()
    expect(formatCompactDateTime(undefined)).toBe('')
    expect(formatDateStyle('x', 0, 'en-US')).toBe('')
  })
})

describe('formatCompactDateTime', () => {
  it.each([
    [1_777_885_500, '26年5月4 09:05'],
    [{ year: 2005, month: 12, day: 31 }, '05年12月31 00:00'],
    ['2100-01-09', '00年1月9 00:00'],
  ])('%j gives %s', (time, text) => {
    expect(formatCompactDateTime(time)).toBe(text)
  })
})

describe('formatDateStyle', () => {
  const time = 1_777_885_507 // 2026-05-04 09:05:07 UTC
  it.each([
    [0, '2026'],
    [1, 'May'],
    [2, '4'],
    [3, '09:05'],
    [4, '09:05:07'],
  ])('style %i gives %s in UTC', (style, text) => {
    expect(formatDateStyle(time, style, 'en-US')).toBe(text)
  })

  it('gives an empty text for an unknown style', () => {
    expect(formatDateStyle(time, 9, 'en-US')).toBe('')
  })
})

describe('formatShortDateTime', () => {
  it('formats month, day and 24-hour time in local time, one text per minute', () => {
    const ms = new Date(2026, 4, 4, 21, 7, 30).getTime()
    const text = formatShortDateTime(ms)
    expect(text).toMatch(/5\/4.*21:07/)
    expect(formatShortDateTime(ms + 20_000)).toBe(text)
    expect(formatShortDateTime(ms + 60_000)).toMatch(/21:08/)
  })
})

describe('bounded insertion-order cache', () => {
  it('re-inserts stored keys at the end, drops the oldest on overflow, and does not reorder on read', () => {
    const map = new Map()
    storeBounded(map, 'a', 1, 3)
    storeBounded(map, 'b', 2, 3)
    storeBounded(map, 'c', 3, 3)
    map.get('a')
    storeBounded(map, 'b', 20, 3)
    storeBounded(map, 'd', 4, 3)
    expect([...map.entries()]).toEqual([['c', 3], ['b', 20], ['d', 4]])
  })
})
