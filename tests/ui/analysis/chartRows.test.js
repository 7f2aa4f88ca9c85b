import { describe, expect, it } from 'vitest'
import {
  MAX_ROWS,
  applyLiveKlines,
  defaultRange,
  mergeByTime,
  mergeOlderPage,
  overlayLiveRows,
  positionOfTime,
  rangeToViewport,
  timeAtPosition,
  viewportToRange,
  visibleExtremes,
} from '../../../ui/analysis/chart/chartRows.js'
import { HOUR, candleRows } from './chartFixtures.js'

function assertContinuous(rows, step = HOUR) {
  for (let i = 1; i < rows.length; i += 1) expect(rows[i].time - rows[i - 1].time).toBe(step)
}

describe('paging back into history', () => {
  const all = candleRows(1200)
  const held = all.slice(700)

  it.each([
    ['a page ending right before the held rows', all.slice(200, 700)],
    ['a page overlapping the held rows (the service counts "before" inclusively)', all.slice(201, 702)],
    ['a page out of order', all.slice(200, 700).reverse()],
  ])('%s joins without a gap or a duplicate at the seam', (_, page) => {
    const merged = mergeOlderPage(held, page)
    expect(merged.boundary).toBe(false)
    expect(merged.rows.length).toBe(held.length + merged.added)
    assertContinuous(merged.rows)
    expect(merged.rows.at(-1)).toBe(held.at(-1))
  })

  it.each([
    ['an empty page', []],
    ['a page with only rows at or after the first held row', all.slice(700, 720)],
  ])('%s reaches the history boundary', (_, page) => {
    expect(mergeOlderPage(held, page)).toMatchObject({ boundary: true, added: 0, rows: held })
  })

  it('keeps only the newest older rows that fit under the limit', () => {
    const merged = mergeOlderPage(held, all.slice(200, 700), held.length + 30)
    expect(merged.added).toBe(30)
    expect(merged.rows[0]).toEqual(all[670])
    assertContinuous(merged.rows)
    expect(mergeOlderPage(merged.rows, all.slice(0, 670), merged.rows.length)).toMatchObject({ boundary: true })
  })
})

describe('merging a refresh', () => {
  it('replaces rows of the same time, adds new ones and reports what changed', () => {
    const held = candleRows(10)
    const fresh = [{ ...held[9], close: 999, high: 1000 }, candleRows(11)[10], held[8]]
    const { rows, dropped, changed } = mergeByTime(held, fresh)
    expect(rows).toHaveLength(11)
    expect(rows[9].close).toBe(999)
    expect(dropped).toBe(0)
    expect(changed.map((row) => row.time)).toEqual([held[9].time, held[9].time + HOUR])
  })

  it(`keeps the last ${MAX_ROWS} rows and counts the dropped ones`, () => {
    const held = candleRows(MAX_ROWS)
    const { rows, dropped } = mergeByTime(held, candleRows(MAX_ROWS + 2).slice(-2))
    expect(rows).toHaveLength(MAX_ROWS)
    expect(dropped).toBe(2)
    expect(rows[0]).toEqual(held[2])
  })
})

describe('live klines', () => {
  const rows = candleRows(5)
  const last = rows[4]
  const now = last.time + 100
  const live = (fields) => ({ ...last, ts: now - 1, event_ms: 1000, ...fields })
  const run = (liveRows, applied = new Map()) => applyLiveKlines(rows, liveRows, { intervalSeconds: HOUR, nowSeconds: now, applied })

  it.each([
    ['moves the last candle', [live({ close: 150, high: 151 })], { changed: true, appended: 0, redrawAll: false }],
    ['appends the next bar', [live({ time: last.time + HOUR, event_ms: 2000 })], { changed: true, appended: 1 }],
    ['asks for a refresh on a gap', [live({ time: last.time + 2 * HOUR })], { changed: false, gap: true }],
    ['ignores a kline older than 10 s', [live({ close: 150, ts: now - 11 })], { changed: false, fresh: false }],
    ['ignores a bar before the last row', [live({ time: last.time - HOUR, close: 1 })], { changed: false }],
    ['redraws all when two bars are appended', [live({ time: last.time + HOUR }), live({ time: last.time + 2 * HOUR })], { appended: 2, redrawAll: true }],
  ])('%s', (_, liveRows, expected) => {
    expect(run(liveRows)).toMatchObject(expected)
  })

  it('ignores a kline whose event_ms is not newer than the last applied for its time', () => {
    const applied = new Map()
    expect(run([live({ close: 150, event_ms: 5 })], applied).changed).toBe(true)
    expect(run([live({ close: 160, event_ms: 5 })], applied).changed).toBe(false)
    expect(run([live({ close: 160, event_ms: 6 })], applied).changed).toBe(true)
  })

  it('overlays fresh live rows on loaded rows without going beyond one interval', () => {
    const out = overlayLiveRows(rows, [live({ close: 150 }), live({ time: last.time + HOUR }), live({ time: last.time + 3 * HOUR })], HOUR)
    expect(out.map((row) => row.time)).toEqual([...rows.map((row) => row.time), last.time + HOUR])
    expect(out[4].close).toBe(150)
  })
})

describe('positions, viewports and ranges', () => {
  const rows = candleRows(100)

  it.each([
    [rows[10].time, 10],
    [rows[10].time + HOUR / 2, 10.5],
    [rows[0].time - 3 * HOUR, -3],
    [rows[99].time + 4 * HOUR, 103],
  ])('time %i sits at position %d and back', (time, position) => {
    expect(positionOfTime(rows, time, HOUR)).toBeCloseTo(position)
    expect(timeAtPosition(rows, position, HOUR)).toBeCloseTo(time)
  })

  it('a viewport that followed the latest bar keeps its span and right offset on more rows', () => {
    const viewport = rangeToViewport({ from: 60, to: 103 }, rows, HOUR)
    expect(viewport).toMatchObject({ followLatest: true, rightOffset: 4, span: 43, densityVersion: 2 })
    expect(viewportToRange(viewport, candleRows(110), HOUR)).toEqual({ from: 70, to: 113 })
  })

  it('a viewport looking back in history stays on the same bars after older rows were added', () => {
    const viewport = rangeToViewport({ from: 20, to: 50 }, rows, HOUR)
    const older = [...candleRows(30, { start: rows[0].time - 30 * HOUR }), ...rows]
    expect(viewportToRange(viewport, older, HOUR)).toEqual({ from: 50, to: 80 })
  })

  it.each([
    ['entirely before the rows', { span: 10, fromTime: 0, toTime: 10, rightOffset: 0, followLatest: false }],
    ['with a non-positive span', { span: 0, fromTime: rows[0].time, toTime: rows[5].time, rightOffset: 0 }],
    ['with a missing field', { span: 10, fromTime: rows[0].time, rightOffset: 0 }],
  ])('a viewport %s gives no range', (_, viewport) => {
    expect(viewportToRange(viewport, rows, HOUR)).toBeNull()
  })

  it('the default range shows about one bar per 7 px ending at the last bar with room for the label', () => {
    expect(defaultRange(500, 700, 60)).toEqual({ from: 400, to: 499 + (74 * 100) / (700 - 74) })
    expect(defaultRange(500, 2000, 60).from).toBe(350)
    expect(defaultRange(40, 700, 60).from).toBe(0)
  })

  it('the first highest and lowest rows among the visible bars', () => {
    const flat = candleRows(10).map((row) => ({ ...row, high: 5, low: 1 }))
    flat[6].high = 9
    flat[8].high = 9
    flat[3].low = 0.5
    expect(visibleExtremes(flat, { from: 2.4, to: 8.7 })).toEqual({ high: { index: 6, price: 9 }, low: { index: 3, price: 0.5 } })
    expect(visibleExtremes(flat, { from: 4, to: 5 }).low.index).toBe(4)
  })
})
