// The heatmap's geometry and the mapping between screen points, times, prices and cells, plus the
// rules that keep zoom and pan inside the data. Pure functions: the renderer holds the state.
import { DEFAULT_PERIOD_MS } from './mapView.js'

export const ZOOM_PER_WHEEL_UNIT = 0.002
export const WHEEL_DELTA_LIMIT = 150
const MIN_PRICE_SPAN_SHARE = 0.08
const SAME_VIEW_TOLERANCE = 1e-8

export function computeGeometry(width, height, deviceRatio = 1) {
  const compact = width < 520
  const axis = compact ? 55 : 68
  const profile = compact ? 28 : 65
  const left = compact ? 5 : 12
  const top = 14
  const right = width - axis - profile - 8
  const bottom = height - 28
  return {
    width,
    height,
    ratio: Math.min(Number(deviceRatio) || 1, 2),
    compact,
    axis,
    profile,
    left,
    top,
    right,
    bottom,
    plotWidth: Math.max(0, right - left),
    plotHeight: Math.max(0, bottom - top),
  }
}

function positive(value, fallback) {
  return Number.isFinite(value) && value > 0 ? value : fallback
}

// The time and price range covered by a view (`decoded` holds its times and edges).
export function computeDomain(view, decoded) {
  const first = decoded.times[0]
  const last = decoded.times[decoded.times.length - 1]
  const from = Number.isFinite(view.view_from_ms) ? view.view_from_ms : first
  const to = Number.isFinite(view.view_to_ms) ? view.view_to_ms : last
  let t0 = Math.min(from, first)
  const t1 = Math.max(to, last)
  if (!(t1 > t0)) t0 = t1 - positive(view.oi_period_ms, DEFAULT_PERIOD_MS)
  return { t0, t1, p0: decoded.edges[decoded.edges.length - 1], p1: decoded.edges[0] }
}

export function timeToX(geometry, range, time) {
  return geometry.left + ((time - range.t0) / (range.t1 - range.t0)) * geometry.plotWidth
}

export function xToTime(geometry, range, x) {
  return range.t0 + ((x - geometry.left) / geometry.plotWidth) * (range.t1 - range.t0)
}

export function priceToY(geometry, range, price) {
  return geometry.top + ((range.p1 - price) / (range.p1 - range.p0)) * geometry.plotHeight
}

export function yToPrice(geometry, range, y) {
  return range.p1 - ((y - geometry.top) / geometry.plotHeight) * (range.p1 - range.p0)
}

export function insidePlot(geometry, x, y) {
  return x >= geometry.left && x <= geometry.right && y >= geometry.top && y <= geometry.bottom
}

// The last column whose start is at or before `time`; -1 before the first.
export function columnAt(times, time) {
  let low = 0
  let high = times.length - 1
  if (!(time >= times[0])) return -1
  while (low < high) {
    const middle = (low + high + 1) >> 1
    if (times[middle] <= time) low = middle
    else high = middle - 1
  }
  return low
}

// The band containing `price` (edges decrease from the top); prices outside take the nearest band.
export function bandAt(edges, price) {
  const rows = edges.length - 1
  if (!(price < edges[0])) return 0
  if (!(price > edges[rows])) return rows - 1
  let low = 0
  let high = rows - 1
  while (low < high) {
    const middle = (low + high) >> 1
    if (price >= edges[middle + 1]) high = middle
    else low = middle + 1
  }
  return low
}

export function bandMiddle(edges, row) {
  return (edges[row] + edges[row + 1]) / 2
}

const SNAP_RADIUS = { touch: 9, mouse: 4 }
const SNAP_MIN_VALUE = 30

// The cell under a point, or null. Near a much brighter band the brighter one is taken.
export function hitTest(geometry, range, decoded, x, y, touch = false) {
  if (!insidePlot(geometry, x, y)) return null
  const col = columnAt(decoded.times, xToTime(geometry, range, x))
  if (col < 0) return null
  let row = bandAt(decoded.edges, yToPrice(geometry, range, y))
  if (decoded.gaps[col]) return { col, row }
  const radius = touch ? SNAP_RADIUS.touch : SNAP_RADIUS.mouse
  const base = col * decoded.rows
  const highest = nearbyBrightest(geometry, range, decoded, base, y, radius)
  if (highest && highest.value > SNAP_MIN_VALUE) row = highest.row
  return { col, row }
}

function nearbyBrightest(geometry, range, decoded, base, y, radius) {
  // Bands whose middle lies within the radius: from the price at y - radius down to y + radius.
  const top = bandAt(decoded.edges, yToPrice(geometry, range, y - radius))
  const bottom = bandAt(decoded.edges, yToPrice(geometry, range, y + radius))
  let best = null
  for (let row = Math.max(0, top - 1); row <= Math.min(decoded.rows - 1, bottom + 1); row += 1) {
    const middle = priceToY(geometry, range, bandMiddle(decoded.edges, row))
    if (Math.abs(middle - y) > radius) continue
    const value = decoded.heat[base + row]
    if (!best || value > best.value) best = { row, value }
  }
  return best
}

export function wheelZoomFactor(deltaY) {
  const delta = Math.max(-WHEEL_DELTA_LIMIT, Math.min(WHEEL_DELTA_LIMIT, Number(deltaY) || 0))
  return Math.exp(delta * ZOOM_PER_WHEEL_UNIT)
}

export function viewLimits(domain, sampleEveryMs) {
  const timeSpan = domain.t1 - domain.t0
  const priceSpan = domain.p1 - domain.p0
  return {
    minTime: Math.min(timeSpan, 4 * positive(sampleEveryMs, DEFAULT_PERIOD_MS)),
    minPrice: Math.min(priceSpan, MIN_PRICE_SPAN_SHARE * priceSpan),
  }
}

function fitAxis(from, to, low, high, minSpan) {
  const span = Math.min(high - low, Math.max(minSpan, to - from))
  let start = (from + to) / 2 - span / 2
  if (to - from >= minSpan) start = from
  start = Math.max(low, Math.min(high - span, start))
  return [start, start + span]
}

// The view kept inside the domain with at least the minimum spans.
export function clampView(view, domain, limits) {
  const [t0, t1] = fitAxis(view.t0, view.t1, domain.t0, domain.t1, limits.minTime)
  const [p0, p1] = fitAxis(view.p0, view.p1, domain.p0, domain.p1, limits.minPrice)
  return { t0, t1, p0, p1 }
}

function zoomAxis(from, to, anchor, factor, minSpan, low, high) {
  const span = to - from
  const wanted = Math.min(high - low, Math.max(minSpan, span * factor))
  const share = span > 0 ? (anchor - from) / span : 0.5
  const start = anchor - share * wanted
  return [start, start + wanted]
}

// Zoom by `factor` (< 1 zooms in) keeping the anchor time and price at the same place.
export function zoomView(view, domain, limits, factor, anchorTime, anchorPrice) {
  const [t0, t1] = zoomAxis(view.t0, view.t1, anchorTime, factor, limits.minTime, domain.t0, domain.t1)
  const [p0, p1] = zoomAxis(view.p0, view.p1, anchorPrice, factor, limits.minPrice, domain.p0, domain.p1)
  return clampView({ t0, t1, p0, p1 }, domain, limits)
}

// The start view moved by a drag of (dx, dy) pixels: the data follows the pointer.
export function panView(startView, domain, limits, geometry, dx, dy) {
  const dt = (-dx / geometry.plotWidth) * (startView.t1 - startView.t0)
  const dp = (dy / geometry.plotHeight) * (startView.p1 - startView.p0)
  return clampView(
    { t0: startView.t0 + dt, t1: startView.t1 + dt, p0: startView.p0 + dp, p1: startView.p1 + dp },
    domain,
    limits,
  )
}

function differs(a, b, span) {
  return Math.abs(a - b) > SAME_VIEW_TOLERANCE * Math.max(Math.abs(span), 1e-12)
}

// Whether the user has zoomed or panned away from the domain.
export function isZoomed(view, domain) {
  const timeSpan = domain.t1 - domain.t0
  const priceSpan = domain.p1 - domain.p0
  return (
    differs(view.t0, domain.t0, timeSpan) ||
    differs(view.t1, domain.t1, timeSpan) ||
    differs(view.p0, domain.p0, priceSpan) ||
    differs(view.p1, domain.p1, priceSpan)
  )
}
