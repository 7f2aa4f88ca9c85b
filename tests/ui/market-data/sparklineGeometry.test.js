import { describe, expect, it } from 'vitest'
import { sparklinePath, sparklinePoints } from '../../../ui/market-data/sparklineGeometry.js'

const H = Date.UTC(2026, 4, 7, 12) / 1000 // the current hour's start
const NOW_MS = (H + 25 * 60) * 1000 // 12:25 UTC
const row = (time, close) => ({ time, open: close, high: close, low: close, close, volume: 1 })
const hourly = (fromHoursAgo, toHoursAgo, close = (i) => 100 + i) =>
  Array.from({ length: fromHoursAgo - toHoursAgo + 1 }, (_, i) => row(H - (fromHoursAgo - i) * 3600, close(i)))

const segments = (path) => path.split(' M').length

describe('sparkline geometry', () => {
  it('draws 25 hourly closes as one segment across the box', () => {
    const path = sparklinePath(hourly(24, 0), NOW_MS)
    expect(segments(path)).toBe(1)
    expect(path.startsWith('M2.00 ')).toBe(true)
    expect(path).toMatch(/L98\.00 \d+\.\d\d$/)
    expect(path.match(/[ML]/g)).toHaveLength(25)
  })

  it('has no line when the newest row is 3 hours old', () => {
    expect(sparklinePath(hourly(24, 3), NOW_MS)).toBe('')
  })

  it('still draws when the newest row is exactly 2 hours old', () => {
    expect(sparklinePath(hourly(24, 2), NOW_MS)).not.toBe('')
  })

  it('starts a new segment across a 2-hour gap', () => {
    const rows = [...hourly(10, 6), ...hourly(4, 0)] // no candle 5 hours ago
    const path = sparklinePath(rows, NOW_MS)
    expect(segments(path)).toBe(2)
  })

  it('keeps 90 minutes apart as one segment', () => {
    const rows = [row(H - 5400, 10), row(H, 11)]
    expect(segments(sparklinePath(rows, NOW_MS))).toBe(1)
  })

  it('drops bad, early and future rows and lets a later row of the same time win', () => {
    const rows = [
      row(H - 86_401, 5),
      row(H - 3600, 10),
      { time: H - 1800, close: Number.NaN },
      { time: H - 900, close: 0 },
      { time: 'x', close: 3 },
      row(H, 12),
      row(H - 3600, 11),
      row(H + 3600, 99),
    ]
    expect(sparklinePoints(rows, NOW_MS)).toEqual([
      { time: H - 3600, close: 11 },
      { time: H, close: 12 },
    ])
  })

  it('places the extremes inside the padded box', () => {
    const path = sparklinePath(hourly(24, 0, (i) => (i === 0 ? 100 : i === 24 ? 200 : 150)), NOW_MS)
    // pad = 12; y = 28 - (close - 88) / 124 * 24
    expect(path.startsWith('M2.00 25.68 L6.00 16.00 ')).toBe(true)
    expect(path.endsWith(' L98.00 6.32')).toBe(true)
  })

  it('keeps a flat line inside the box', () => {
    const path = sparklinePath([row(H - 3600, 50), row(H, 50)], NOW_MS)
    expect(path).toBe('M94.00 16.00 L98.00 16.00')
  })

  it('has no line for fewer than two points', () => {
    expect(sparklinePath([row(H, 1)], NOW_MS)).toBe('')
    expect(sparklinePath(null, NOW_MS)).toBe('')
  })
})
