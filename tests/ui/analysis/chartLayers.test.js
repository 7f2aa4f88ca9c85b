import { describe, expect, it } from 'vitest'
import {
  axisTicks,
  countdownText,
  extremeTagPlacement,
  niceStep,
  placedTicks,
  priceMarkerPlacement,
} from '../../../ui/analysis/chart/chartLayers.js'
import { stretchedRange, touchDecision } from '../../../ui/analysis/chart/priceAxisDrag.js'
import { crosshairTimeText } from '../../../ui/analysis/chart/chartView.js'
import { tweenFrame } from '../../../ui/analysis/chart/candleTween.js'

describe('price axis', () => {
  it.each([
    [0.7, 1],
    [1, 1],
    [1.2, 2],
    [2.1, 2.5],
    [3, 5],
    [7, 10],
    [0.00032, 0.0005],
    [240, 250],
  ])('the step for a raw step of %d is %d', (raw, step) => {
    expect(niceStep(raw)).toBeCloseTo(step, 12)
  })

  it('ticks are the multiples of the step inside the range, rounded to 12 significant digits', () => {
    // 640 px at 64 px spacing: 10 intervals over a range of 1.3 → raw 0.13 → step 0.2.
    expect(axisTicks(101.3, 100, 640)).toEqual({ step: 0.2, values: [100, 100.2, 100.4, 100.6, 100.8, 101, 101.2] })
    expect(axisTicks(0.3, -0.3, 200).values).toContain(0)
    expect(axisTicks(1, 1, 200).values).toEqual([])
  })

  it('drops ticks within 5 px of the top or bottom and keeps at most 16', () => {
    const toY = (value) => value
    expect(placedTicks([2, 5, 6, 94, 95, 98], toY, 100).map((t) => t.value)).toEqual([5, 6, 94, 95])
    expect(axisTicks(1000, 0, 100000, 10).values.length).toBeLessThanOrEqual(16)
  })
})

describe('countdown, marker and tags', () => {
  it.each([
    [3600 * 10 + 59 * 60 + 30, '1h', '00:30'],
    [3600 * 10, '1h', '1:00:00'],
    [86400 * 3 + 3600, '4h', '3:00:00'],
    [120, '1m', '01:00'],
  ])('at %i s the %s countdown reads %s', (now, interval, text) => {
    expect(countdownText(now, interval)).toBe(text)
  })

  it('the price marker sits at the plot edge, left of the last candle when that candle is under it', () => {
    const base = { height: 400, plotWidth: 800, labelWidth: 60 }
    expect(priceMarkerPlacement({ ...base, y: 200, candleX: 500 })).toEqual({ x: 798, y: 200 })
    expect(priceMarkerPlacement({ ...base, y: 200, candleX: 760 })).toEqual({ x: 750, y: 200 })
    expect(priceMarkerPlacement({ ...base, y: 7, candleX: 500 })).toBeNull()
    expect(priceMarkerPlacement({ ...base, y: 395, candleX: 500 })).toBeNull()
  })

  it('a tag ends at its bar, or starts at it near the left edge', () => {
    expect(extremeTagPlacement({ x: 300.3, y: 50.2, plotWidth: 800, width: 80 })).toEqual({ left: 220.5, top: 50, flipped: false, width: 80 })
    expect(extremeTagPlacement({ x: 40, y: 50, plotWidth: 800, width: 80 })).toMatchObject({ left: 40, flipped: true })
    expect(extremeTagPlacement({ x: 900, y: 50, plotWidth: 800, width: 80 })).toBeNull()
  })
})

describe('manual price range', () => {
  const start = { minValue: 90, maxValue: 110 }
  it.each([
    ['a full pane height down multiplies the span by e²', 400, 20 * Math.exp(2)],
    ['twice that is capped at e²', 800, 20 * Math.exp(2)],
    ['up squeezes it', -200, 20 * Math.exp(-1)],
  ])('%s', (_, dy, span) => {
    const range = stretchedRange(start, dy, 400)
    expect(range.maxValue - range.minValue).toBeCloseTo(span)
    expect((range.maxValue + range.minValue) / 2).toBeCloseTo(100)
  })
})

describe('a touch in the price-axis strip', () => {
  it.each([
    ['6 px down within 240 ms becomes a drag', { dx: 1, dy: 6, elapsed: 100, fingers: 1 }, 'drag'],
    ['a mostly vertical move of 4 px waits', { dx: 0, dy: 4, elapsed: 100, fingers: 1 }, 'wait'],
    ['not 1.2 times as vertical waits', { dx: 5, dy: 5.5, elapsed: 100, fingers: 1 }, 'wait'],
    ['a horizontal move abandons', { dx: 8, dy: 6, elapsed: 100, fingers: 1 }, 'abandon'],
    ['too late abandons', { dx: 0, dy: 10, elapsed: 241, fingers: 1 }, 'abandon'],
    ['a second finger abandons', { dx: 0, dy: 10, elapsed: 50, fingers: 2 }, 'abandon'],
  ])('%s', (_, move, expected) => {
    expect(touchDecision(move)).toBe(expected)
  })
})

describe('time labels and the candle tween', () => {
  it('the crosshair label reads the displayed (UTC+8) time', () => {
    const displayed = Date.UTC(2026, 2, 5, 14, 0) / 1000
    expect(crosshairTimeText(displayed)).toBe('26年03月05日 14:00')
    expect(crosshairTimeText(displayed, 'en')).toBe('26-03-05 14:00')
  })

  it('a tween frame keeps high and low around open and close', () => {
    const from = { time: 1, open: 100, high: 101, low: 99, close: 100.5 }
    const to = { time: 1, open: 100, high: 104, low: 99, close: 104 }
    expect(tweenFrame(from, to, 0.5)).toEqual({ time: 1, open: 100, close: 102.25, high: 102.5, low: 99 })
    expect(tweenFrame(from, { ...to, close: 98, low: 97, high: 101 }, 1)).toMatchObject({ close: 98, low: 97, high: 101 })
  })
})
