// The heat colour scale, the prepared image and the mapping between points, times, prices and cells at
// several zoom levels and at the edges of the data.
import { describe, expect, it } from 'vitest'
import { HEAT_COLOURS, buildHeatPixels, heatColour } from '../../../ui/market/liquidation/heatColours.js'
import {
  bandAt,
  clampView,
  columnAt,
  computeDomain,
  computeGeometry,
  hitTest,
  isZoomed,
  panView,
  priceToY,
  timeToX,
  viewLimits,
  wheelZoomFactor,
  xToTime,
  yToPrice,
  zoomView,
} from '../../../ui/market/liquidation/mapGeometry.js'
import { decodeMapView } from '../../../ui/market/liquidation/mapView.js'
import { makeView } from './liquidationFixtures.js'

describe('colour scale', () => {
  it.each([
    [0, [16, 30, 32]],
    [1, [15, 36, 41]],
    [85, [25, 101, 109]],
    [128, [45, 142, 117]],
    [170, [113, 177, 89]],
    [254, [244, 223, 123]],
    [255, [245, 224, 124]],
  ])('value %i is %j', (value, rgb) => {
    expect(heatColour(value)).toEqual(rgb)
  })

  it('has 256 colours that grow brighter with the value', () => {
    expect(HEAT_COLOURS).toHaveLength(256)
    const brightness = HEAT_COLOURS.slice(1).map(([r, g, b]) => r + g + b)
    for (let i = 1; i < brightness.length; i += 1) expect(brightness[i]).toBeGreaterThanOrEqual(brightness[i - 1])
  })

  it('builds an opaque image with column c at x = c and the top band at y = 0', () => {
    const decoded = decodeMapView(makeView({ cols: 3, rows: 2, heatAt: (c, r) => [0, 85, 170][c] + r }))
    const pixels = buildHeatPixels(decoded)
    const pixel = (x, y) => [...pixels.slice((y * 3 + x) * 4, (y * 3 + x) * 4 + 4)]
    expect(pixel(0, 0)).toEqual([16, 30, 32, 255])
    expect(pixel(1, 0)).toEqual([...heatColour(85), 255])
    expect(pixel(2, 1)).toEqual([...heatColour(171), 255])
  })
})

const geometry = computeGeometry(800, 428)
const view = makeView({ cols: 10, rows: 10, top: 200, bottom: 100, step: 60_000, start: 0, view_from_ms: 0, view_to_ms: 600_000 })
const decoded = decodeMapView(view)
const domain = computeDomain(view, decoded)
const limits = viewLimits(domain, view.sample_every_ms)

describe('geometry', () => {
  it('lays out the plot, the profile and the axis', () => {
    expect(geometry).toMatchObject({ compact: false, axis: 68, profile: 65, left: 12, top: 14, right: 659, bottom: 400 })
    expect(computeGeometry(500, 300, 3)).toMatchObject({ compact: true, axis: 55, profile: 28, left: 5, right: 409, ratio: 2 })
  })

  it('covers the data and the range to show', () => {
    expect(domain).toEqual({ t0: 0, t1: 600_000, p0: 100, p1: 200 })
    const single = makeView({ cols: 1, start: 5_000_000, view_from_ms: undefined, view_to_ms: undefined })
    expect(computeDomain(single, decodeMapView(single))).toMatchObject({ t0: 4_700_000, t1: 5_000_000 })
  })

  it('maps times and prices to points and back at every zoom level', () => {
    for (const range of [domain, { t0: 120_000, t1: 360_000, p0: 140, p1: 160 }]) {
      for (const [t, p] of [[range.t0, range.p1], [range.t1, range.p0], [(range.t0 + range.t1) / 2, 150]]) {
        expect(xToTime(geometry, range, timeToX(geometry, range, t))).toBeCloseTo(t, 6)
        expect(yToPrice(geometry, range, priceToY(geometry, range, p))).toBeCloseTo(p, 6)
      }
    }
    expect(timeToX(geometry, domain, 0)).toBe(12)
    expect(priceToY(geometry, domain, 100)).toBe(400)
  })
})

describe('cells', () => {
  it('finds the column that started at or before a time', () => {
    const times = [0, 60, 120]
    expect([-1, 0, 59, 60, 121, 1e9].map((t) => columnAt(times, t))).toEqual([-1, 0, 0, 1, 2, 2])
  })

  it('finds the band of a price, clamping outside prices', () => {
    const edges = [200, 150, 120, 100]
    expect([250, 200, 180, 150, 149, 120, 100, 50].map((p) => bandAt(edges, p))).toEqual([0, 0, 0, 0, 1, 1, 2, 2])
  })

  it('hit-tests the plot, nothing outside it', () => {
    const dim = decodeMapView(makeView({ cols: 10, rows: 10, top: 200, bottom: 100, step: 60_000, start: 0, heatAt: () => 5 }))
    expect(hitTest(geometry, domain, dim, 5, 100)).toBeNull()
    expect(hitTest(geometry, domain, dim, 700, 100)).toBeNull()
    expect(hitTest(geometry, domain, dim, 12, 14)).toEqual({ col: 0, row: 0 })
    expect(hitTest(geometry, domain, dim, 659, 400)).toEqual({ col: 9, row: 9 })
    const zoomed = { t0: 300_000, t1: 420_000, p0: 150, p1: 170 }
    expect(hitTest(geometry, zoomed, dim, 12, 15)).toEqual({ col: 5, row: 3 })
  })

  it('prefers a much brighter band within 4 px for the mouse and 9 px for touch', () => {
    // Band 5 (140..150) is bright; bands are 37.2 px high here.
    const bright = decodeMapView(makeView({ cols: 10, rows: 10, top: 200, bottom: 100, step: 60_000, start: 0, heatAt: (c, r) => (r === 5 ? 200 : 10) }))
    const middleOf5 = priceToY(geometry, domain, 145)
    const inBand4 = middleOf5 - 18.6 - 1 // just above the edge, inside band 4, 19.6 px from band 5's middle
    expect(hitTest(geometry, domain, bright, 300, inBand4).row).toBe(4)
    const nearEdge = priceToY(geometry, domain, 150.5) // band 4, 22 px from the middle of band 5
    expect(hitTest(geometry, domain, bright, 300, nearEdge, true).row).toBe(4)
    const thin = computeGeometry(800, 60) // bands 1.8 px high: band 5's middle is close
    const justAbove = priceToY(thin, domain, 152)
    expect(hitTest(thin, domain, bright, 300, justAbove).row).toBe(5)
    const dim = decodeMapView(makeView({ cols: 10, rows: 10, top: 200, bottom: 100, step: 60_000, start: 0, heatAt: (c, r) => (r === 5 ? 30 : 10) }))
    expect(hitTest(thin, domain, dim, 300, justAbove).row).toBe(4)
  })
})

describe('zoom and pan', () => {
  it('zooms around the anchor and never below four sample periods', () => {
    const factor = wheelZoomFactor(-150)
    expect(factor).toBeCloseTo(Math.exp(-0.3), 10)
    expect(wheelZoomFactor(-10_000)).toBe(factor)
    const zoomed = zoomView(domain, domain, limits, factor, 300_000, 150)
    expect((300_000 - zoomed.t0) / (zoomed.t1 - zoomed.t0)).toBeCloseTo(0.5, 10)
    expect(zoomed.t1 - zoomed.t0).toBeCloseTo(600_000 * factor, 3)
    let deep = domain
    for (let i = 0; i < 40; i += 1) deep = zoomView(deep, domain, limits, factor, 10_000, 101)
    expect(deep.t1 - deep.t0).toBe(240_000)
    expect(deep.p1 - deep.p0).toBeCloseTo(8, 10)
    expect(deep.t0).toBeGreaterThanOrEqual(0)
    expect(deep.t0).toBeLessThan(10_000)
    expect(deep.p0).toBeGreaterThanOrEqual(100)
  })

  it('zooming out stops at the domain', () => {
    const out = zoomView({ t0: 100_000, t1: 400_000, p0: 120, p1: 160 }, domain, limits, 50, 200_000, 150)
    expect(out).toEqual(domain)
    expect(isZoomed(out, domain)).toBe(false)
  })

  it('panning follows the pointer and cannot leave the data', () => {
    const start = { t0: 200_000, t1: 500_000, p0: 140, p1: 160 }
    const moved = panView(start, domain, limits, geometry, geometry.plotWidth / 2, 0)
    expect(moved.t0).toBeCloseTo(50_000, 6)
    expect(panView(start, domain, limits, geometry, 10_000, -10_000)).toEqual({ t0: 0, t1: 300_000, p0: 100, p1: 120 })
    expect(isZoomed(moved, domain)).toBe(true)
  })

  it('a view larger than the domain is brought back inside', () => {
    expect(clampView({ t0: -1e6, t1: 2e6, p0: 0, p1: 999 }, domain, limits)).toEqual(domain)
  })
})
