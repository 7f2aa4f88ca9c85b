// The liquidation heatmap on two stacked canvases: the base layer (heat grid from a prepared image, grid
// lines, mark-price line, axes) and the overlay (side profile and crosshair of the inspected cell). It
// owns the visible range (zoom, pan) and the inspected cell (hover, pin, touch, keyboard) and reports the
// inspected cell to its owner. Redraws are coalesced to one per animation frame per layer.
import { decodeMapView } from './mapView.js'
import { buildHeatPixels } from './heatColours.js'
import { drawBaseLayer, drawOverlayLayer } from './heatmapDrawing.js'
import {
  bandAt,
  bandMiddle,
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
} from './mapGeometry.js'

const DRAG_THRESHOLD_PX = 8
const LONG_PRESS_MS = 300
const TOUCH_DARK_VALUE = 12
const KEY_ZOOM_FACTOR = 0.8

function makeCanvas(width, height) {
  if (typeof OffscreenCanvas === 'function') return new OffscreenCanvas(width, height)
  const canvas = document.createElement('canvas')
  canvas.width = width
  canvas.height = height
  return canvas
}

// The prepared image: one pixel per cell.
function prepareImage(decoded) {
  const image = makeCanvas(decoded.cols, decoded.rows)
  const context = image.getContext('2d')
  context?.putImageData(new ImageData(buildHeatPixels(decoded), decoded.cols, decoded.rows), 0, 0)
  return image
}

// Where the inspected cell of the previous data lies, to find it again in new data.
function selectionTarget(selection, previous) {
  if (!selection || !previous) return null
  const time = previous.decoded.times[selection.col]
  const price = bandMiddle(previous.decoded.edges, selection.row)
  return { time, price }
}

function largest(values) {
  if (!values) return NaN
  let max = 0
  for (let i = 0; i < values.length; i += 1) if (values[i] > max) max = values[i]
  return max
}

export function createHeatmapRenderer(baseCanvas, overlayCanvas, wrapper, onInspect, formatPrice, formatTime) {
  const state = {
    geometry: null,
    data: null, // {view, decoded, image, domain, limits}
    range: null,
    selection: null, // {col, row, touch}
    pinned: false,
    drag: null,
    longPress: 0,
    inspecting: false,
    touches: new Map(),
    pinch: null,
    counters: { baseRenders: 0, overlayRenders: 0, pointerEvents: 0 },
    frames: { base: 0, overlay: 0, geometry: 0 },
    destroyed: false,
  }
  const baseContext = baseCanvas.getContext('2d')
  const overlayContext = overlayCanvas.getContext('2d')
  const listeners = []

  function listen(target, type, handler, options) {
    target.addEventListener(type, handler, options)
    listeners.push(() => target.removeEventListener(type, handler, options))
  }

  // ---- drawing ---------------------------------------------------------------------------------

  function requestLayer(layer, draw) {
    if (state.destroyed || state.frames[layer]) return
    state.frames[layer] = requestAnimationFrame(() => {
      state.frames[layer] = 0
      draw()
    })
  }

  function requestBase() {
    requestLayer('base', renderBase)
    requestOverlay()
  }

  function requestOverlay() {
    requestLayer('overlay', renderOverlay)
  }

  function renderBase() {
    if (!state.geometry || !baseContext) return
    state.counters.baseRenders += 1
    drawBaseLayer(baseContext, state.geometry, state.data, state.range, formatPrice, formatTime)
  }

  function renderOverlay() {
    if (!state.geometry || !overlayContext) return
    state.counters.overlayRenders += 1
    drawOverlayLayer(overlayContext, state.geometry, state.data, state.range, state.selection, formatPrice, formatTime)
    report()
  }

  function report() {
    const { data, selection, geometry, range } = state
    if (!data || !selection || !geometry) {
      onInspect?.(null)
      return
    }
    const { decoded } = data
    const cell = selection.col * decoded.rows + selection.row
    const gap = decoded.gaps[selection.col] === 1
    const time = decoded.times[selection.col]
    const middle = bandMiddle(decoded.edges, selection.row)
    const clampX = (x) => Math.max(geometry.left, Math.min(geometry.right, x))
    const clampY = (y) => Math.max(geometry.top, Math.min(geometry.bottom, y))
    onInspect?.({
      time,
      from: decoded.edges[selection.row + 1],
      to: decoded.edges[selection.row],
      value: decoded.heat[cell],
      mark: decoded.marks[selection.col],
      gap,
      notional: gap || !decoded.notional ? undefined : decoded.notional[cell],
      pinned: state.pinned,
      touch: Boolean(selection.touch),
      x: clampX(timeToX(geometry, range, time)),
      y: clampY(priceToY(geometry, range, middle)),
      width: geometry.width,
      height: geometry.height,
    })
  }

  // ---- geometry --------------------------------------------------------------------------------

  function measure() {
    const width = wrapper.clientWidth
    const height = wrapper.clientHeight
    if (!(width >= 1 && height >= 1)) return
    const geometry = computeGeometry(width, height, globalThis.devicePixelRatio || 1)
    state.geometry = geometry
    for (const [canvas, context] of [
      [baseCanvas, baseContext],
      [overlayCanvas, overlayContext],
    ]) {
      canvas.width = Math.round(width * geometry.ratio)
      canvas.height = Math.round(height * geometry.ratio)
      canvas.style.width = `${width}px`
      canvas.style.height = `${height}px`
      context?.setTransform(geometry.ratio, 0, 0, geometry.ratio, 0, 0)
    }
    requestBase()
  }

  function resize() {
    if (state.destroyed || state.frames.geometry) return
    state.frames.geometry = requestAnimationFrame(() => {
      state.frames.geometry = 0
      measure()
    })
  }

  // ---- selection and view ----------------------------------------------------------------------

  function setSelection(selection, pinned = state.pinned) {
    state.selection = selection
    state.pinned = Boolean(selection) && pinned
    requestOverlay()
  }

  function clearSelection() {
    setSelection(null, false)
  }

  function setRange(range) {
    state.range = range
    state.selection = null
    state.pinned = false
    requestBase()
  }

  function setData(view, preserve = false) {
    const decoded = decodeMapView(view) // throws before anything changes
    const domain = computeDomain(view, decoded)
    const limits = viewLimits(domain, view.sample_every_ms)
    const image = prepareImage(decoded)
    const previous = state.data
    const keepRange = preserve && previous && state.range && isZoomed(state.range, previous.domain)
    const target = preserve ? selectionTarget(state.selection, previous) : null
    state.data = { view, decoded, image, domain, limits }
    state.range = keepRange ? zoomView(state.range, domain, limits, 1, state.range.t0, state.range.p0) : { ...domain }
    if (target && target.time >= domain.t0 && target.time <= domain.t1) {
      const col = columnAt(decoded.times, target.time)
      state.selection = col < 0 ? null : { ...state.selection, col, row: bandAt(decoded.edges, target.price) }
      if (!state.selection) state.pinned = false
    } else {
      state.selection = null
      state.pinned = false
    }
    requestBase()
    return { maxNotional: largest(decoded.notional) }
  }

  function resetView() {
    if (!state.data) return
    state.range = { ...state.data.domain }
    clearSelection()
    requestBase()
  }

  function clear() {
    state.data = null
    state.range = null
    state.selection = null
    state.pinned = false
    state.drag = null
    requestBase()
  }

  // ---- pointer input ---------------------------------------------------------------------------

  function pointFrom(event) {
    const rect = baseCanvas.getBoundingClientRect()
    return { x: event.clientX - rect.left, y: event.clientY - rect.top }
  }

  function hit(point, touch) {
    const { data, geometry, range } = state
    if (!data || !geometry || !range) return null
    const cell = hitTest(geometry, range, data.decoded, point.x, point.y, touch)
    return cell ? { ...cell, touch } : null
  }

  function cellValue(cell) {
    return state.data.decoded.heat[cell.col * state.data.decoded.rows + cell.row]
  }

  function cancelLongPress() {
    clearTimeout(state.longPress)
    state.longPress = 0
  }

  function onPointerDown(event) {
    state.counters.pointerEvents += 1
    const touch = event.pointerType === 'touch'
    if (touch) {
      state.touches.set(event.pointerId, pointFrom(event))
      if (state.touches.size === 2) return startPinch()
    }
    if (event.button !== 0 || !state.data) return
    const point = pointFrom(event)
    state.drag = { id: event.pointerId, start: point, last: point, startRange: state.range, moved: false, touch }
    baseCanvas.setPointerCapture?.(event.pointerId)
    if (touch) {
      cancelLongPress()
      state.longPress = setTimeout(() => {
        state.longPress = 0
        if (!state.drag || state.drag.moved) return
        state.inspecting = true
        setSelection(hit(state.drag.last, true), true)
      }, LONG_PRESS_MS)
    }
  }

  function startPinch() {
    cancelLongPress()
    state.drag = null
    const [a, b] = [...state.touches.values()]
    state.pinch = { distance: Math.hypot(a.x - b.x, a.y - b.y), range: state.range }
  }

  function onPinchMove() {
    const [a, b] = [...state.touches.values()]
    const distance = Math.hypot(a.x - b.x, a.y - b.y)
    const { geometry, data, pinch } = state
    if (!data || !pinch.range || !(distance > 0)) return
    const midX = (a.x + b.x) / 2
    const midY = (a.y + b.y) / 2
    const factor = pinch.distance / distance
    setRange(
      zoomView(pinch.range, data.domain, data.limits, factor, xToTime(geometry, pinch.range, midX), yToPrice(geometry, pinch.range, midY)),
    )
  }

  function onPointerMove(event) {
    state.counters.pointerEvents += 1
    const touch = event.pointerType === 'touch'
    const point = pointFrom(event)
    if (touch && state.touches.has(event.pointerId)) state.touches.set(event.pointerId, point)
    if (state.pinch) return onPinchMove()
    const drag = state.drag
    if (drag && drag.id === event.pointerId) return onDragMove(drag, point)
    if (!touch && !state.pinned && state.data) setSelection(hit(point, false), false)
  }

  function onDragMove(drag, point) {
    drag.last = point
    if (state.inspecting) {
      setSelection(hit(point, true), true)
      return
    }
    const dx = point.x - drag.start.x
    const dy = point.y - drag.start.y
    if (!drag.moved && Math.hypot(dx, dy) <= DRAG_THRESHOLD_PX) return
    if (drag.touch) {
      const horizontal = Math.abs(dx) > Math.abs(dy) || getComputedStyle(baseCanvas).touchAction === 'none'
      if (!drag.moved && !horizontal) return
      if (!drag.moved) cancelLongPress()
      drag.moved = true
      setRange(panView(drag.startRange, state.data.domain, state.data.limits, state.geometry, dx, 0))
      return
    }
    drag.moved = true
    setRange(panView(drag.startRange, state.data.domain, state.data.limits, state.geometry, dx, dy))
  }

  function onPointerUp(event) {
    state.counters.pointerEvents += 1
    const touch = event.pointerType === 'touch'
    state.touches.delete(event.pointerId)
    if (state.pinch) {
      if (state.touches.size < 2) state.pinch = null
      return
    }
    const drag = state.drag
    if (!drag || drag.id !== event.pointerId) return
    state.drag = null
    cancelLongPress()
    if (state.inspecting) {
      state.inspecting = false
      return
    }
    if (drag.moved) return
    if (state.pinned && !touch) {
      clearSelection()
      return
    }
    const cell = hit(pointFrom(event), touch)
    const dark = cell && touch && !state.data.decoded.gaps[cell.col] && cellValue(cell) < TOUCH_DARK_VALUE
    if (!cell || dark) clearSelection()
    else setSelection(cell, true)
  }

  function onPointerCancel(event) {
    state.touches.delete(event.pointerId)
    if (state.touches.size < 2) state.pinch = null
    if (state.drag?.id === event.pointerId) state.drag = null
    cancelLongPress()
    state.inspecting = false
  }

  function onPointerLeave(event) {
    if (event.pointerType === 'touch' || state.drag) return
    if (!state.pinned && state.selection) clearSelection()
  }

  function onTouchMove(event) {
    if (state.inspecting || state.pinch) event.preventDefault()
  }

  function onWheel(event) {
    event.preventDefault()
    const { data, geometry, range } = state
    if (!data || !geometry || !range) return
    const point = pointFrom(event)
    const factor = wheelZoomFactor(event.deltaY)
    setRange(zoomView(range, data.domain, data.limits, factor, xToTime(geometry, range, point.x), yToPrice(geometry, range, point.y)))
  }

  function onDoubleClick() {
    resetView()
  }

  // ---- keyboard --------------------------------------------------------------------------------

  function startingCell() {
    const { decoded, view } = state.data
    const col = decoded.cols - 1
    const mark = Number.isFinite(view.mark_price) && view.mark_price > 0 ? view.mark_price : decoded.marks[col]
    return { col, row: bandAt(decoded.edges, mark) }
  }

  function moveSelection(dCol, dRow) {
    const { decoded } = state.data
    const from = state.selection ?? startingCell()
    const moved = state.selection
      ? {
          col: Math.max(0, Math.min(decoded.cols - 1, from.col + dCol)),
          row: Math.max(0, Math.min(decoded.rows - 1, from.row + dRow)),
        }
      : from
    setSelection({ ...moved, touch: false }, true)
  }

  // Keyboard zoom keeps the inspected cell (else the centre) in place and the selection with it.
  function keyZoom(factor) {
    const { data, range } = state
    const selection = state.selection
    const anchorTime = selection ? data.decoded.times[selection.col] : (range.t0 + range.t1) / 2
    const anchorPrice = selection ? bandMiddle(data.decoded.edges, selection.row) : (range.p0 + range.p1) / 2
    state.range = zoomView(range, data.domain, data.limits, factor, anchorTime, anchorPrice)
    requestBase()
  }

  const KEY_MOVES = { ArrowLeft: [-1, 0], ArrowRight: [1, 0], ArrowUp: [0, -1], ArrowDown: [0, 1] }

  function onKeyDown(event) {
    if (!state.data || event.altKey || event.ctrlKey || event.metaKey) return
    const move = KEY_MOVES[event.key]
    if (move) {
      event.preventDefault()
      moveSelection(...move)
    } else if (event.key === 'Escape' && state.selection) {
      event.preventDefault()
      event.stopPropagation()
      clearSelection()
    } else if (event.key === '+' || event.key === '=') {
      event.preventDefault()
      keyZoom(KEY_ZOOM_FACTOR)
    } else if (event.key === '-' || event.key === '_') {
      event.preventDefault()
      keyZoom(1 / KEY_ZOOM_FACTOR)
    } else if (event.key === '0') {
      event.preventDefault()
      state.range = { ...state.data.domain }
      requestBase()
    }
  }

  listen(baseCanvas, 'pointerdown', onPointerDown)
  listen(baseCanvas, 'pointermove', onPointerMove)
  listen(baseCanvas, 'pointerup', onPointerUp)
  listen(baseCanvas, 'pointercancel', onPointerCancel)
  listen(baseCanvas, 'pointerleave', onPointerLeave)
  listen(baseCanvas, 'touchmove', onTouchMove, { passive: false })
  listen(baseCanvas, 'wheel', onWheel, { passive: false })
  listen(baseCanvas, 'dblclick', onDoubleClick)
  listen(baseCanvas, 'keydown', onKeyDown)
  let observer = null
  if (typeof ResizeObserver === 'function') {
    observer = new ResizeObserver(() => resize())
    observer.observe(wrapper)
  }
  measure()

  return {
    setData,
    reset: () => {
      clearSelection()
      resetView()
    },
    resetView,
    resize,
    clear,
    hasSelection: () => Boolean(state.selection),
    hasPinnedSelection: () => Boolean(state.selection) && state.pinned,
    clearSelection,
    clearUnpinnedSelection: () => {
      if (!state.pinned) clearSelection()
    },
    diagnostics: () => ({
      ...state.counters,
      pinned: state.pinned,
      selection: state.selection ? { ...state.selection } : null,
      view: state.range ? { ...state.range } : null,
      domain: state.data ? { ...state.data.domain } : null,
      geometry: state.geometry ? { ...state.geometry } : null,
    }),
    destroy() {
      state.destroyed = true
      for (const remove of listeners.splice(0)) remove()
      observer?.disconnect()
      cancelLongPress()
      for (const id of Object.values(state.frames)) if (id) cancelAnimationFrame(id)
      state.data = null
      state.selection = null
      onInspect?.(null)
    },
  }
}
