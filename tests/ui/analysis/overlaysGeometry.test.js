import { describe, expect, it } from 'vitest'
import { labelWidth, overlayGeometry } from '../../../ui/analysis/overlays/overlayGeometry.js'
import { DISPLAY_SHIFT_SECONDS } from '../../../ui/analysis/chart/chartRows.js'
import { HOUR, candleRows } from './chartFixtures.js'

// A linear chart: bar position p at x = 10 + 10p; price q at y = 1000 - q (prices 100..900 in a 800 px pane).
const rows = candleRows(50)
const positionToX = (p) => 10 + 10 * p
const displayedTimeToX = (displayed) => {
  const index = rows.findIndex((row) => row.time === displayed - DISPLAY_SHIFT_SECONDS)
  return index < 0 ? null : positionToX(index)
}
const priceToY = (price) => 1000 - price

function geometry(drawings, overrides = {}) {
  return overlayGeometry({
    drawings: { timeframe: '1h', paths: [], regions: [], levels: [], markers: [], ...drawings },
    joint: false,
    interval: '1h',
    intervalSeconds: HOUR,
    rows,
    plotWidth: 600,
    height: 800,
    priceToY,
    displayedTimeToX,
    positionToX,
    obstacles: [],
    ...overrides,
  })
}

const t = (index) => rows[0].time + index * HOUR

describe('mapping analysis coordinates to the chart', () => {
  it('a level sits at the y of its price across the plot', () => {
    const [level] = geometry({ levels: [{ price: 450, label: '支撑', state: 'confirmed' }] }).levels
    expect(level).toMatchObject({ y: 550, x1: 5, x2: 595, dashed: false, label: '支撑' })
  })

  it.each([
    ['a row time', t(12), 130],
    ['a time after the last row (extrapolated)', t(49) + 3 * HOUR, positionToX(52)],
    ['a time between rows (other schools: no x)', t(12) + HOUR / 2, null],
    ['a time before the first row', t(-2), null],
  ])('a marker at %s', (_, time, x) => {
    const markers = geometry({ markers: [{ time, price: 300, label: 'BOS' }] }).markers
    if (x === null) expect(markers).toEqual([])
    else expect(markers[0]).toMatchObject({ x, y: 700 })
  })

  it('joint-timeframe schools place finer times between the bars', () => {
    const joint = { joint: true }
    const [marker] = geometry({ markers: [{ time: t(12) + HOUR / 4, price: 300, label: 'x' }] }, joint).markers
    expect(marker.x).toBeCloseTo(132.5)
  })

  it('a path whose middle point lies before the first row is split; a lone point is not drawn', () => {
    const points = [
      { time: t(-5), price: 200 },
      { time: t(2), price: 210 },
      { time: t(-1), price: 220 },
      { time: t(5), price: 230 },
      { time: t(8), price: 240 },
    ]
    const paths = geometry({ paths: [{ points, state: 'pending', label: 'a' }] }).paths
    expect(paths).toHaveLength(1)
    expect(paths[0]).toMatchObject({ dashed: true, lineWidth: 2, coords: '60,770 90,760' })
  })

  it('a joint two-point level path that starts before the chart is drawn from its left edge', () => {
    const points = [
      { time: t(-30), price: 500 },
      { time: t(10), price: 500 },
    ]
    const [path] = geometry({ paths: [{ points, state: 'confirmed' }] }, { joint: true }).paths
    expect(path.points.map((p) => p.x)).toEqual([0, 110])
  })

  it('a region reaching beyond the last row extends to the extrapolated x', () => {
    const [region] = geometry({
      regions: [{ from_time: t(40), to_time: t(49) + 5 * HOUR, high: 600, low: 500, state: 'confirmed', label: 'OB' }],
    }).regions
    expect(region).toMatchObject({ x: 410, width: 140, y: 400, height: 100, dashed: false })
  })

  it('levels beyond the visible price range keep their (off-pane) y', () => {
    const [level] = geometry({ levels: [{ price: 5000, label: 'far' }] }).levels
    expect(level.y).toBe(-4000)
    expect(level.labelShown).toBe(false)
  })

  it('drawings of another timeframe or without a plot size map to nothing', () => {
    const levels = [{ price: 300 }]
    expect(geometry({ levels, timeframe: '4h' }).levels).toEqual([])
    expect(geometry({ levels }, { plotWidth: 0 }).levels).toEqual([])
  })
})

describe('how much is drawn', () => {
  const many = (count, make) => Array.from({ length: count }, (_, i) => make(i))
  const lists = {
    paths: many(40, (i) => ({ points: [{ time: t(i), price: 200 }, { time: t(i + 1), price: 210 }], label: `p${i}` })),
    regions: many(10, (i) => ({ from_time: t(i), to_time: t(i + 2), high: 300, low: 290, label: `r${i}` })),
    levels: many(10, (i) => ({ price: 200 + i * 10, label: `l${i}` })),
    markers: many(20, (i) => ({ time: t(i), price: 250, label: `m${i}` })),
  }

  it.each([
    ['plain drawings: the last 2 paths, 2 regions, 4 levels, 5 markers', {}, [2, 2, 4, 5]],
    ['rich drawings: 32, 6, 4, 12', { version: 'vendim-reference-1' }, [32, 6, 4, 12]],
  ])('%s', (_, extra, counts) => {
    const result = geometry({ ...lists, ...extra })
    expect(['paths', 'regions', 'levels', 'markers'].map((name) => result[name].length)).toEqual(counts)
    expect(result.levels.at(-1).label).toBe('l9')
  })

  it('joint schools drop plan items once more', () => {
    const result = geometry(
      { levels: [{ price: 300, label: '止损' }, { price: 310, label: 'TP1' }, { price: 320, label: '支撑' }] },
      { joint: true },
    )
    expect(result.levels.map((level) => level.label)).toEqual(['支撑'])
  })
})

describe('label placement', () => {
  it('cuts labels to 10 characters and measures wide characters as 10 px', () => {
    const [level] = geometry({ levels: [{ price: 300, label: '一二三四五六七八九十十一' }] }).levels
    expect(level.label).toBe('一二三四五六七八九十')
    expect(labelWidth('ab中', 600)).toBe(22)
  })

  it('a label near the top of the pane is placed under its point', () => {
    const [marker] = geometry({ markers: [{ time: t(10), price: 980, label: 'top' }] }).markers
    expect(marker.y).toBe(20)
    expect(marker.labelY).toBe(36)
  })

  it.each([
    // Anchor (214, 563): its box 552..566 overlaps the obstacle.
    ['moves 22 px down when that is clear', { x: 100, y: 540, width: 200, height: 20 }, { labelX: 214, labelY: 585 }],
    ['moves left when below is taken too', { x: 215, y: 540, width: 200, height: 60 }, { labelX: 188, labelY: 563 }],
    ['moves 22 px up as the last resort', { x: 100, y: 560, width: 200, height: 20 }, { labelX: 214, labelY: 541 }],
  ])('a colliding label %s', (_, obstacle, expected) => {
    const [marker] = geometry({ markers: [{ time: t(20), price: 430, label: 'evt' }] }, { obstacles: [obstacle] }).markers
    expect(marker).toMatchObject(expected)
  })

  it('drops a label when all five candidates collide', () => {
    const obstacles = [{ x: 0, y: 0, width: 600, height: 800 }]
    const [marker] = geometry({ markers: [{ time: t(20), price: 430, label: 'evt' }] }, { obstacles }).markers
    expect(marker).toMatchObject({ labelShown: false, labelX: null })
  })

  it('placed labels become obstacles for the next ones', () => {
    const levels = [
      { price: 400, label: 'a' },
      { price: 401, label: 'b' },
    ]
    const [first, second] = geometry({ levels }).levels
    expect(first.labelY).toBe(595)
    expect(second.labelY).not.toBe(594)
    expect(Math.abs(second.labelY - first.labelY)).toBeGreaterThanOrEqual(17)
  })
})
