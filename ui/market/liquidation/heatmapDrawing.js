// Painting the two heatmap layers. The grid comes from the prepared image (one pixel per cell) in one
// stretched draw for evenly spaced columns, never cell by cell.
import { heatColourCss } from './heatColours.js'
import { bandMiddle, columnAt, priceToY, timeToX, yToPrice } from './mapGeometry.js'

const COLOURS = {
  background: '#101e20',
  gap: '#84958e18',
  grid: '#c4ded210',
  markLine: '#eef8ed',
  lastMark: '#bdd2c16b',
  label: '#9cb2a8',
  markTag: '#4d7a69',
  markTagText: '#f0fae6',
  crosshair: '#e8efd195',
  dot: '#f1df88',
  tag: '#31504f',
  tagText: '#eff7e8',
}
const FONT_FAMILY = "system-ui, -apple-system, 'Segoe UI', 'Noto Sans', sans-serif"
const DASH = [3, 4]
const PROFILE_MIN_VALUE = 9

function font(geometry) {
  return `${geometry.compact ? 8 : 10}px ${FONT_FAMILY}`
}

function axisLeft(geometry) {
  return geometry.width - geometry.axis
}

// Whether the columns are evenly spaced, so that one stretched draw places every column exactly.
function evenlySpaced(times) {
  if (times.length < 3) return true
  const step = times[1] - times[0]
  for (let i = 2; i < times.length; i += 1) if (Math.abs(times[i] - times[i - 1] - step) > step * 1e-9) return false
  return true
}

function drawGrid(context, geometry, data, range) {
  const { decoded, image } = data
  const { times, cols, rows, edges } = decoded
  const first = Math.max(0, columnAt(times, range.t0))
  const last = columnAt(times, range.t1)
  if (last < 0) return
  const top = priceToY(geometry, range, edges[0])
  const height = priceToY(geometry, range, edges[rows]) - top
  const x = (time) => timeToX(geometry, range, time)
  context.imageSmoothingEnabled = false
  const lastFull = Math.min(last, cols - 2) // columns that end at the next column's start
  if (lastFull >= first) {
    if (data.even ?? (data.even = evenlySpaced(times))) {
      const left = x(times[first])
      context.drawImage(image, first, 0, lastFull - first + 1, rows, left, top, Math.max(1, x(times[lastFull + 1]) - left), height)
    } else {
      for (let c = first; c <= lastFull; c += 1) {
        const left = x(times[c])
        context.drawImage(image, c, 0, 1, rows, left, top, Math.max(1, x(times[c + 1]) - left), height)
      }
    }
  }
  if (last === cols - 1) {
    const left = x(times[last])
    context.drawImage(image, last, 0, 1, rows, left, top, Math.max(1, x(range.t1) - left), height)
  }
  drawGaps(context, geometry, decoded, range, first, last)
}

function drawGaps(context, geometry, decoded, range, first, last) {
  const { times, gaps, cols } = decoded
  for (let c = first; c <= last; c += 1) {
    if (!gaps[c]) continue
    const left = timeToX(geometry, range, times[c])
    const right = c + 1 < cols ? timeToX(geometry, range, times[c + 1]) : timeToX(geometry, range, range.t1)
    const width = Math.max(1, right - left)
    context.fillStyle = COLOURS.background
    context.fillRect(left, geometry.top, width, geometry.plotHeight)
    context.fillStyle = COLOURS.gap
    context.fillRect(left, geometry.top, width, geometry.plotHeight)
  }
}

function drawGridLines(context, geometry) {
  context.strokeStyle = COLOURS.grid
  context.lineWidth = 1
  context.beginPath()
  for (let k = 0; k <= 5; k += 1) {
    const y = Math.round(geometry.top + (k * geometry.plotHeight) / 5) + 0.5
    context.moveTo(geometry.left, y)
    context.lineTo(geometry.right, y)
  }
  for (let k = 0; k <= 4; k += 1) {
    const x = Math.round(geometry.left + (k * geometry.plotWidth) / 4) + 0.5
    context.moveTo(x, geometry.top)
    context.lineTo(x, geometry.bottom)
  }
  context.stroke()
}

function drawMarkLine(context, geometry, decoded, range) {
  const { times, marks, gaps, cols } = decoded
  context.strokeStyle = COLOURS.markLine
  context.lineWidth = 1.5
  context.setLineDash([])
  context.beginPath()
  let open = false
  for (let c = 0; c < cols; c += 1) {
    if (gaps[c]) {
      open = false
      continue
    }
    const x = timeToX(geometry, range, times[c])
    const y = priceToY(geometry, range, marks[c])
    if (open) context.lineTo(x, y)
    else context.moveTo(x, y)
    open = true
  }
  context.stroke()
  const lastY = priceToY(geometry, range, marks[cols - 1])
  context.strokeStyle = COLOURS.lastMark
  context.lineWidth = 1
  context.setLineDash(DASH)
  context.beginPath()
  context.moveTo(geometry.left, lastY)
  context.lineTo(geometry.right, lastY)
  context.stroke()
  context.setLineDash([])
}

function drawLabels(context, geometry, data, range, formatPrice, formatTime) {
  context.font = font(geometry)
  context.fillStyle = COLOURS.label
  context.textAlign = 'right'
  context.textBaseline = 'middle'
  for (let k = 0; k <= 5; k += 1) {
    const y = geometry.top + (k * geometry.plotHeight) / 5
    context.fillText(formatPrice(yToPrice(geometry, range, y)), geometry.width - 4, y)
  }
  const count = geometry.compact ? 4 : 5
  context.textAlign = 'center'
  context.textBaseline = 'alphabetic'
  for (let i = 0; i < count; i += 1) {
    const share = i / (count - 1)
    const x = Math.max(geometry.left + 22, Math.min(geometry.right - 16, geometry.left + share * geometry.plotWidth))
    context.fillText(formatTime(range.t0 + share * (range.t1 - range.t0), true), x, geometry.height - 7)
  }
  const lastMark = data.decoded.marks[data.decoded.cols - 1]
  if (lastMark >= range.p0 && lastMark <= range.p1) {
    const y = priceToY(geometry, range, lastMark)
    context.fillStyle = COLOURS.markTag
    context.fillRect(axisLeft(geometry), y - 9, geometry.axis, 18)
    context.fillStyle = COLOURS.markTagText
    context.textAlign = 'right'
    context.textBaseline = 'middle'
    context.fillText(formatPrice(lastMark), geometry.width - 4, y)
  }
}

export function drawBaseLayer(context, geometry, data, range, formatPrice, formatTime) {
  context.fillStyle = COLOURS.background
  context.fillRect(0, 0, geometry.width, geometry.height)
  if (!data || !range || geometry.plotWidth <= 0 || geometry.plotHeight <= 0) return
  context.save()
  context.beginPath()
  context.rect(geometry.left, geometry.top, geometry.plotWidth, geometry.plotHeight)
  context.clip()
  drawGrid(context, geometry, data, range)
  drawGridLines(context, geometry)
  drawMarkLine(context, geometry, data.decoded, range)
  context.restore()
  drawLabels(context, geometry, data, range, formatPrice, formatTime)
}

function drawProfile(context, geometry, decoded, range, col) {
  if (decoded.gaps[col]) return
  const { heat, edges, rows } = decoded
  const room = geometry.profile - 4
  const rightEdge = geometry.right + geometry.profile + 4
  context.save()
  context.beginPath()
  context.rect(geometry.right, geometry.top, geometry.profile + 4, geometry.plotHeight)
  context.clip()
  for (let r = 0; r < rows; r += 1) {
    const value = heat[col * rows + r]
    if (value < PROFILE_MIN_VALUE) continue
    const width = (room * value) / 255
    const top = priceToY(geometry, range, edges[r])
    const bottom = priceToY(geometry, range, edges[r + 1])
    if (bottom < geometry.top || top > geometry.bottom) continue
    context.fillStyle = heatColourCss(value)
    context.fillRect(rightEdge - width, top, width, Math.max(1, bottom - top))
  }
  context.restore()
}

function drawCrosshair(context, geometry, decoded, range, selection, formatPrice, formatTime) {
  const time = decoded.times[selection.col]
  const middle = bandMiddle(decoded.edges, selection.row)
  const x = timeToX(geometry, range, time)
  const y = Math.max(geometry.top, Math.min(geometry.bottom, priceToY(geometry, range, middle)))
  context.strokeStyle = COLOURS.crosshair
  context.lineWidth = 1
  context.setLineDash(DASH)
  context.beginPath()
  if (x >= geometry.left && x <= geometry.right) {
    context.moveTo(x, geometry.top)
    context.lineTo(x, geometry.bottom)
  }
  context.moveTo(geometry.left, y)
  context.lineTo(geometry.right + geometry.profile + 4, y)
  context.stroke()
  context.setLineDash([])
  context.fillStyle = COLOURS.dot
  context.beginPath()
  context.arc(Math.max(geometry.left, Math.min(geometry.right, x)), y, 3, 0, Math.PI * 2)
  context.fill()

  context.font = font(geometry)
  context.textBaseline = 'middle'
  context.textAlign = 'center'
  const timeText = formatTime(time)
  const tagWidth = Math.min(geometry.plotWidth, context.measureText(timeText).width + 10)
  const tagLeft = Math.max(geometry.left, Math.min(geometry.right - tagWidth, x - tagWidth / 2))
  context.fillStyle = COLOURS.tag
  context.fillRect(tagLeft, geometry.bottom + 3, tagWidth, 22)
  context.fillStyle = COLOURS.tagText
  context.fillText(timeText, tagLeft + tagWidth / 2, geometry.bottom + 14)

  const priceTop = Math.max(geometry.top, Math.min(geometry.bottom - 18, y - 9))
  context.fillStyle = COLOURS.tag
  context.fillRect(axisLeft(geometry), priceTop, geometry.axis, 18)
  context.fillStyle = COLOURS.tagText
  context.textAlign = 'right'
  context.fillText(formatPrice(middle), geometry.width - 4, priceTop + 9)
}

export function drawOverlayLayer(context, geometry, data, range, selection, formatPrice, formatTime) {
  context.clearRect(0, 0, geometry.width, geometry.height)
  if (!data || !range) return
  const { decoded } = data
  drawProfile(context, geometry, decoded, range, selection ? selection.col : decoded.cols - 1)
  if (selection) drawCrosshair(context, geometry, decoded, range, selection, formatPrice, formatTime)
}
