// Structure drawings in pixels of the main pane's plot area: times and prices mapped with the chart's
// current scales, the newest items of each list kept, labels placed so that they avoid each other
// and the chart's own markers (the obstacles).
import { DISPLAY_SHIFT_SECONDS } from '../chart/chartRows.js'
import { isPlanItem } from './planItems.js'

export const RICH_VERSION_PREFIX = 'vendim-reference-'
export const LIMITS = Object.freeze({
  rich: { paths: 32, regions: 6, levels: 4, markers: 12 },
  plain: { paths: 2, regions: 2, levels: 4, markers: 5 },
})
export const LABEL_CHARS = 10
const LABEL_HEIGHT = 14
const LABEL_DESCENT = 3
const GAP_X = 4
const GAP_Y = 3
const SHIFT_Y = 22
const MIN_BASELINE = 34

const list = (value) => (Array.isArray(value) ? value : [])
const finite = (value) => typeof value === 'number' && Number.isFinite(value)

export function cutLabel(label) {
  if (label === null || label === undefined || label === '') return ''
  return Array.from(String(label)).slice(0, LABEL_CHARS).join('')
}

export function labelWidth(text, plotWidth) {
  let width = 0
  for (const ch of text) {
    const code = ch.codePointAt(0)
    width += code >= 0x2e80 && code <= 0xffff ? 10 : 6
  }
  return Math.min(width, plotWidth - 8)
}

// Time → x for joint-timeframe schools: interpolated between bars, so drawings of a finer timeframe
// land between the chart's bars; nothing before the first row.
function jointTimeToX(rows, intervalSeconds, positionToX) {
  const n = rows.length
  const first = rows[0].time
  const last = rows[n - 1].time
  return (time) => {
    if (!finite(time) || time < first) return null
    let position
    if (time >= last) position = n - 1 + (time - last) / intervalSeconds
    else {
      let lo = 0
      let hi = n - 1
      while (hi - lo > 1) {
        const mid = (lo + hi) >> 1
        if (rows[mid].time <= time) lo = mid
        else hi = mid
      }
      position = lo + (time - rows[lo].time) / (rows[hi].time - rows[lo].time)
    }
    const base = Math.floor(position)
    const x0 = positionToX(base)
    const x1 = positionToX(base + 1)
    if (!finite(x0) || !finite(x1)) return null
    return x0 + (x1 - x0) * (position - base)
  }
}

// Time → x for the other schools: the library's coordinate of a bar time; after the last bar an
// extrapolated position; anything else has no x.
function barTimeToX(rows, intervalSeconds, displayedTimeToX, positionToX) {
  const n = rows.length
  const last = rows[n - 1].time
  return (time) => {
    if (!finite(time)) return null
    const x = displayedTimeToX(time + DISPLAY_SHIFT_SECONDS)
    if (finite(x)) return x
    if (time > last) {
      const px = positionToX(n - 1 + (time - last) / intervalSeconds)
      return finite(px) ? px : null
    }
    return null
  }
}

function cached(convert) {
  const memo = new Map()
  return (value) => {
    if (memo.has(value)) return memo.get(value)
    const result = convert(value)
    memo.set(value, result)
    return result
  }
}

class LabelPlacer {
  constructor(plotWidth, height, obstacles) {
    this.plotWidth = plotWidth
    this.height = height
    this.boxes = obstacles.slice()
  }

  fits(box) {
    return this.boxes.every(
      (other) =>
        box.x + box.width + GAP_X <= other.x ||
        other.x + other.width + GAP_X <= box.x ||
        box.y + box.height + GAP_Y <= other.y ||
        other.y + other.height + GAP_Y <= box.y,
    )
  }

  // Answers {labelX, labelY} (baseline) or null when the label is dropped.
  place(text, anchorX, anchorY) {
    if (!text) return null
    if (anchorX < 0 || anchorX > this.plotWidth || anchorY < 0 || anchorY > this.height) return null
    const width = labelWidth(text, this.plotWidth)
    const candidates = [
      [anchorX, anchorY],
      [anchorX, anchorY + SHIFT_Y],
      [anchorX - width - 8, anchorY],
      [anchorX - width - 8, anchorY + SHIFT_Y],
      [anchorX, anchorY - SHIFT_Y],
    ]
    for (const [cx, cy] of candidates) {
      const x = Math.min(Math.max(cx, 4), this.plotWidth - width - 4)
      const baseline = Math.min(Math.max(cy, MIN_BASELINE), this.height - 4)
      const box = { x, y: baseline - (LABEL_HEIGHT - LABEL_DESCENT), width, height: LABEL_HEIGHT }
      if (this.fits(box)) {
        this.boxes.push(box)
        return { labelX: x, labelY: baseline }
      }
    }
    return null
  }
}

function pointAnchor(x, y) {
  return [x + 4, y < 40 ? y + 16 : y - 7]
}

export function emptyGeometry() {
  return { paths: [], regions: [], levels: [], markers: [] }
}

// input: drawings (already for this timeframe), joint, interval, intervalSeconds, rows, plotWidth,
// height, priceToY, displayedTimeToX, positionToX, obstacles (boxes {x, y, width, height}).
export function overlayGeometry(input) {
  const { drawings, joint, interval, intervalSeconds, rows, plotWidth, height } = input
  const geometry = emptyGeometry()
  if (!drawings || drawings.timeframe !== interval || !(plotWidth > 0) || !(height > 0) || !rows?.length) return geometry
  const keep = joint ? (items) => list(items).filter((item) => !isPlanItem(item)) : list
  const rich =
    String(drawings.version ?? '').startsWith(RICH_VERSION_PREFIX) || (joint && drawings.analysis_scope === 'multi_timeframe')
  const limits = rich ? LIMITS.rich : LIMITS.plain
  const newest = (items, limit) => keep(items).slice(-limit)

  const priceToY = cached((price) => {
    const y = finite(price) ? input.priceToY(price) : null
    return finite(y) ? y : null
  })
  const timeToX = cached(
    joint
      ? jointTimeToX(rows, intervalSeconds, input.positionToX)
      : barTimeToX(rows, intervalSeconds, input.displayedTimeToX, input.positionToX),
  )
  const firstTime = rows[0].time
  const confirmed = (item) => item?.state === 'confirmed'
  const placer = new LabelPlacer(plotWidth, height, list(input.obstacles))

  // Regions.
  for (const region of newest(drawings.regions, limits.regions)) {
    const from = Number(region.from_time)
    const to = Number(region.to_time)
    let left = timeToX(from)
    if (joint && from < firstTime && !(to < firstTime)) left = 0
    const right = timeToX(to)
    const top = priceToY(Number(region.high))
    const bottom = priceToY(Number(region.low))
    if (![left, right, top, bottom].every(finite)) continue
    const x = Math.min(left, right)
    const y = Math.min(top, bottom)
    geometry.regions.push({
      x,
      y,
      width: Math.abs(right - left),
      height: Math.abs(bottom - top),
      label: cutLabel(region.label),
      dashed: !confirmed(region),
    })
  }

  // Paths: an unmapped point splits a path; segments of one point are not drawn.
  for (const path of newest(drawings.paths, limits.paths)) {
    const points = list(path.points)
    const mapped = points.map((point) => {
      const x = timeToX(Number(point?.time))
      const y = priceToY(Number(point?.price))
      return finite(x) && finite(y) ? { x, y, label: cutLabel(point?.label) } : null
    })
    if (joint && points.length === 2 && Number(points[0]?.price) === Number(points[1]?.price)) {
      const t0 = Number(points[0]?.time)
      const t1 = Number(points[1]?.time)
      const y = priceToY(Number(points[0]?.price))
      if (t0 < firstTime && !(t1 < firstTime) && finite(y)) mapped[0] = { x: 0, y, label: cutLabel(points[0]?.label) }
    }
    let segment = []
    const flush = () => {
      if (segment.length >= 2) {
        geometry.paths.push({
          points: segment,
          coords: segment.map((p) => `${p.x},${p.y}`).join(' '),
          dashed: !confirmed(path),
          label: cutLabel(path.label),
          lineWidth: finite(Number(path.line_width)) && Number(path.line_width) > 0 ? Number(path.line_width) : 2,
        })
      }
      segment = []
    }
    for (const point of mapped) {
      if (point) segment.push(point)
      else flush()
    }
    flush()
  }

  // Levels: across the plot.
  for (const level of newest(drawings.levels, limits.levels)) {
    const y = priceToY(Number(level.price))
    if (!finite(y)) continue
    geometry.levels.push({ y, x1: 5, x2: plotWidth - 5, label: cutLabel(level.label), dashed: !confirmed(level) })
  }

  // Markers: dots.
  for (const marker of newest(drawings.markers, limits.markers)) {
    const x = timeToX(Number(marker.time))
    const y = priceToY(Number(marker.price))
    if (!finite(x) || !finite(y)) continue
    geometry.markers.push({ x, y, label: cutLabel(marker.label) })
  }

  // Labels in the order regions, levels, path points (last to first), markers.
  const assign = (target, text, anchorX, anchorY) => {
    const placed = placer.place(text, anchorX, anchorY)
    target.labelX = placed?.labelX ?? null
    target.labelY = placed?.labelY ?? null
    if (!placed) target.labelShown = false
    else target.labelShown = true
  }
  for (const region of geometry.regions) assign(region, region.label, Math.max(4, region.x + 5), Math.max(34, region.y + 14))
  for (const level of geometry.levels) assign(level, level.label, 48, level.y - 5)
  for (const path of geometry.paths) {
    for (let i = path.points.length - 1; i >= 0; i -= 1) {
      const point = path.points[i]
      assign(point, point.label, ...pointAnchor(point.x, point.y))
    }
  }
  for (const marker of geometry.markers) assign(marker, marker.label, ...pointAnchor(marker.x, marker.y))
  return geometry
}
