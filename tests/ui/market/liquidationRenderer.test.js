// The heatmap renderer against recording canvases: the grid drawn from the prepared image in one draw,
// hover, pin, touch, wheel, drag and keyboard inspection, and what new data keeps.
import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { createHeatmapRenderer } from '../../../ui/market/liquidation/heatmapRenderer.js'
import { computeGeometry, priceToY, timeToX } from '../../../ui/market/liquidation/mapGeometry.js'
import { makeView } from './liquidationFixtures.js'

function recordingContext() {
  const calls = []
  const context = new Proxy(
    { calls },
    {
      get(target, name) {
        if (name in target) return target[name]
        if (name === 'measureText') return (text) => ({ width: String(text).length * 6 })
        return (...args) => calls.push([name, ...args])
      },
      set(target, name, value) {
        target[name] = value
        return true
      },
    },
  )
  return context
}

const frames = []
let originalRaf
let originalImageData

beforeEach(() => {
  originalRaf = globalThis.requestAnimationFrame
  originalImageData = globalThis.ImageData
  globalThis.requestAnimationFrame = (callback) => frames.push(callback)
  globalThis.ImageData = class {
    constructor(data, width, height) {
      Object.assign(this, { data, width, height })
    }
  }
})

afterEach(() => {
  globalThis.requestAnimationFrame = originalRaf
  globalThis.ImageData = originalImageData
  frames.length = 0
})

function flush() {
  while (frames.length) frames.shift()()
}

const WIDTH = 800
const HEIGHT = 428
const geometry = computeGeometry(WIDTH, HEIGHT)

// 10 columns of one minute, 10 bands from 200 down to 100; band 5 (140..150) bright, band 2 dark.
const viewOf = (extra = {}) =>
  makeView({
    cols: 10,
    rows: 10,
    top: 200,
    bottom: 100,
    start: 0,
    step: 60_000,
    view_from_ms: 0,
    view_to_ms: 600_000,
    sample_every_ms: 60_000,
    mark_price: 155,
    heatAt: (c, r) => (r === 5 ? 200 : r === 2 ? 3 : 40),
    ...extra,
  })

function setup() {
  const base = document.createElement('canvas')
  const overlay = document.createElement('canvas')
  const wrapper = document.createElement('div')
  Object.defineProperty(wrapper, 'clientWidth', { value: WIDTH })
  Object.defineProperty(wrapper, 'clientHeight', { value: HEIGHT })
  const contexts = new Map([
    [base, recordingContext()],
    [overlay, recordingContext()],
  ])
  base.getContext = () => contexts.get(base)
  overlay.getContext = () => contexts.get(overlay)
  base.setPointerCapture = () => {}
  document.body.append(wrapper)
  wrapper.append(base, overlay)
  const reports = []
  const renderer = createHeatmapRenderer(base, overlay, wrapper, (cell) => reports.push(cell), (p) => p.toFixed(1), (t) => `t${t}`)
  flush()
  const pointer = (type, x, y, extra = {}) =>
    base.dispatchEvent(new PointerEvent(type, { clientX: x, clientY: y, pointerId: 1, button: 0, pointerType: 'mouse', bubbles: true, ...extra }))
  const wheel = (deltaY, clientX, clientY) => {
    const event = new WheelEvent('wheel', { deltaY, cancelable: true })
    Object.defineProperties(event, { clientX: { value: clientX }, clientY: { value: clientY } })
    base.dispatchEvent(event)
    return event
  }
  const key = (name) => base.dispatchEvent(new KeyboardEvent('keydown', { key: name, bubbles: true, cancelable: true }))
  return { renderer, base, overlay, contexts, reports, pointer, wheel, key, last: () => reports.at(-1) }
}

const x = (t, range = { t0: 0, t1: 600_000, p0: 100, p1: 200 }) => timeToX(geometry, range, t)
const y = (p, range = { t0: 0, t1: 600_000, p0: 100, p1: 200 }) => priceToY(geometry, range, p)

describe('heatmap renderer', () => {
  it('draws the grid from the prepared image in one stretched draw, not cell by cell', () => {
    const { renderer, contexts, base } = setup()
    renderer.setData(viewOf())
    contexts.get(base).calls.length = 0
    flush()
    const draws = contexts.get(base).calls.filter(([name]) => name === 'drawImage')
    expect(draws.length).toBeLessThanOrEqual(2)
    expect(draws[0].slice(2, 6)).toEqual([0, 0, 9, 10]) // source: columns 0..8, all bands
    expect(renderer.diagnostics().baseRenders).toBe(2) // the empty plot, then the data
  })

  it('refuses a damaged view and keeps what it showed', () => {
    const { renderer } = setup()
    renderer.setData(viewOf())
    const before = renderer.diagnostics().domain
    expect(() => renderer.setData({ ...viewOf(), cols: 11 })).toThrow('清算图数据格式不完整')
    expect(renderer.diagnostics().domain).toEqual(before)
  })

  it('hover reports the cell under the mouse; leaving clears it', () => {
    const { renderer, pointer, base, last } = setup()
    renderer.setData(viewOf({ heatAt: (c, r) => 40 + r }))
    flush()
    pointer('pointermove', x(150_000), y(175))
    flush()
    expect(last()).toMatchObject({ time: 120_000, from: 170, to: 180, value: 42, notional: 42_000, mark: 150, gap: false, pinned: false })
    base.dispatchEvent(new PointerEvent('pointerleave', { pointerType: 'mouse' }))
    flush()
    expect(last()).toBeNull()
  })

  it('a click pins the cell, a second click unpins it', () => {
    const { renderer, pointer, last } = setup()
    renderer.setData(viewOf())
    flush()
    pointer('pointerdown', x(90_000), y(120))
    pointer('pointerup', x(90_000), y(120))
    flush()
    expect(last()).toMatchObject({ time: 60_000, pinned: true })
    pointer('pointermove', x(400_000), y(190))
    flush()
    expect(last()).toMatchObject({ time: 60_000 }) // a pinned cell stays
    pointer('pointerdown', x(400_000), y(190))
    pointer('pointerup', x(400_000), y(190))
    flush()
    expect(last()).toBeNull()
  })

  it('a touch tap pins a cell, a tap on a dark cell clears instead of pinning', () => {
    const { renderer, pointer, last } = setup()
    renderer.setData(viewOf())
    flush()
    const touch = { pointerType: 'touch' }
    pointer('pointerdown', x(90_000), y(185), touch)
    pointer('pointerup', x(90_000), y(185), touch)
    flush()
    expect(last()).toMatchObject({ value: 40, pinned: true, touch: true })
    pointer('pointerdown', x(90_000), y(175), touch) // band 2 is dark (3)
    pointer('pointerup', x(90_000), y(175), touch)
    flush()
    expect(last()).toBeNull()
    expect(renderer.hasSelection()).toBe(false)
  })

  it('the wheel zooms around the pointer and the page does not scroll', () => {
    const { renderer, wheel } = setup()
    renderer.setData(viewOf())
    flush()
    expect(wheel(-150, x(150_000), y(150)).defaultPrevented).toBe(true)
    const view = renderer.diagnostics().view
    expect(view.t1 - view.t0).toBeCloseTo(600_000 * Math.exp(-0.3), 0)
    expect(timeToX(geometry, view, 150_000)).toBeCloseTo(x(150_000), 6)
    for (let i = 0; i < 30; i += 1) wheel(-150, 300, 200)
    expect(renderer.diagnostics().view.t1 - renderer.diagnostics().view.t0).toBe(240_000)
  })

  it('dragging pans within the data, a double click resets', () => {
    const { renderer, base, pointer, wheel } = setup()
    renderer.setData(viewOf())
    flush()
    wheel(-150, 330, 200)
    pointer('pointerdown', 300, 200)
    pointer('pointermove', 2000, 200)
    pointer('pointerup', 2000, 200)
    expect(renderer.diagnostics().view.t0).toBe(0)
    expect(renderer.hasSelection()).toBe(false)
    base.dispatchEvent(new MouseEvent('dblclick'))
    expect(renderer.diagnostics().view).toEqual({ t0: 0, t1: 600_000, p0: 100, p1: 200 })
  })

  it('arrow keys start at the last column and the mark price band, move, clamp and pin; Escape clears', () => {
    const { renderer, key, last } = setup()
    renderer.setData(viewOf())
    flush()
    key('ArrowLeft')
    flush()
    expect(renderer.diagnostics().selection).toMatchObject({ col: 9, row: 4 })
    expect(last()).toMatchObject({ time: 540_000, from: 150, to: 160, pinned: true })
    key('ArrowLeft')
    key('ArrowUp')
    key('ArrowUp')
    expect(renderer.diagnostics().selection).toMatchObject({ col: 8, row: 2 })
    for (let i = 0; i < 12; i += 1) key('ArrowRight')
    expect(renderer.diagnostics().selection.col).toBe(9)
    key('+')
    expect(renderer.diagnostics().view.t1 - renderer.diagnostics().view.t0).toBeCloseTo(480_000, 0)
    expect(renderer.hasSelection()).toBe(true)
    key('0')
    expect(renderer.diagnostics().view).toEqual({ t0: 0, t1: 600_000, p0: 100, p1: 200 })
    key('Escape')
    expect(renderer.hasSelection()).toBe(false)
  })

  it('new data of the same selection keeps the zoomed view and the inspected time and price', () => {
    const { renderer, wheel, key } = setup()
    renderer.setData(viewOf())
    flush()
    wheel(-100, 330, 200)
    key('ArrowLeft')
    key('ArrowLeft')
    const zoomed = renderer.diagnostics().view
    // One minute later: the columns moved by one, the bands shifted up by 10.
    renderer.setData(viewOf({ start: 60_000, view_from_ms: 60_000, view_to_ms: 660_000, top: 210, bottom: 110 }), true)
    const after = renderer.diagnostics()
    expect(after.view.t1 - after.view.t0).toBeCloseTo(zoomed.t1 - zoomed.t0, 3)
    expect(after.selection).toMatchObject({ col: 7, row: 5 }) // 480 000 ms and 155 again
    renderer.setData(viewOf({ symbol: 'ETHUSDT' }))
    expect(renderer.diagnostics().view).toEqual({ t0: 0, t1: 600_000, p0: 100, p1: 200 })
    expect(renderer.hasSelection()).toBe(false)
  })

  it('destroy stops listening and reports no inspection', () => {
    const { renderer, pointer, last, reports } = setup()
    renderer.setData(viewOf())
    flush()
    renderer.destroy()
    expect(last()).toBeNull()
    const count = reports.length
    pointer('pointermove', x(150_000), y(175))
    flush()
    expect(reports.length).toBe(count)
  })
})
