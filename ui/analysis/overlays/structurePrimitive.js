// The structure overlay as a series primitive of the candlestick series: the library asks it to
// update on every view change and to draw into the main pane right above the candles. The geometry
// is recomputed only when the drawings or the view's fingerprint changed.
import { drawingsForTimeframe } from './structureDrawings.js'
import { emptyGeometry, overlayGeometry } from './overlayGeometry.js'
import { visibleExtremes } from '../chart/chartRows.js'

export const OVERLAY_STYLE = Object.freeze({
  regionFill: '#c9970d0e',
  regionStroke: '#c9970d',
  stroke: '#8760b6',
  dash: [5, 4],
  pointRadius: 2.5,
  markerRadius: 3,
  font: '600 10px sans-serif',
  halo: '#ffffff',
})

function drawLabel(context, text, x, y, halo) {
  if (!text || x === null || y === null) return
  context.font = OVERLAY_STYLE.font
  context.lineWidth = 2
  context.strokeStyle = halo
  context.lineJoin = 'round'
  context.strokeText(text, x, y)
  context.fillStyle = OVERLAY_STYLE.stroke
  context.fillText(text, x, y)
}

function dot(context, x, y, radius) {
  context.beginPath()
  context.arc(x, y, radius, 0, Math.PI * 2)
  context.fill()
}

// `halo`: the colour around label text (white on the light theme, the pane's background on the dark).
export function paintGeometry(context, geometry, halo = OVERLAY_STYLE.halo) {
  context.save()
  context.textBaseline = 'alphabetic'
  for (const region of geometry.regions) {
    context.fillStyle = OVERLAY_STYLE.regionFill
    context.fillRect(region.x, region.y, region.width, region.height)
    context.strokeStyle = OVERLAY_STYLE.regionStroke
    context.lineWidth = 1
    context.setLineDash(region.dashed ? OVERLAY_STYLE.dash : [])
    context.strokeRect(region.x + 0.5, region.y + 0.5, region.width, region.height)
  }
  context.strokeStyle = OVERLAY_STYLE.stroke
  context.fillStyle = OVERLAY_STYLE.stroke
  for (const path of geometry.paths) {
    context.lineWidth = path.lineWidth
    context.setLineDash(path.dashed ? OVERLAY_STYLE.dash : [])
    context.beginPath()
    path.points.forEach((point, index) => (index ? context.lineTo(point.x, point.y) : context.moveTo(point.x, point.y)))
    context.stroke()
    for (const point of path.points) dot(context, point.x, point.y, OVERLAY_STYLE.pointRadius)
  }
  for (const level of geometry.levels) {
    context.lineWidth = 1
    context.setLineDash(level.dashed ? OVERLAY_STYLE.dash : [])
    context.beginPath()
    const y = Math.round(level.y) + 0.5
    context.moveTo(level.x1, y)
    context.lineTo(level.x2, y)
    context.stroke()
  }
  context.setLineDash([])
  for (const marker of geometry.markers) dot(context, marker.x, marker.y, OVERLAY_STYLE.markerRadius)
  const labelled = [
    ...geometry.regions,
    ...geometry.levels,
    ...geometry.paths.flatMap((path) => path.points),
    ...geometry.markers,
  ]
  for (const item of labelled) drawLabel(context, item.label, item.labelX, item.labelY, halo)
  context.restore()
}

class OverlayRenderer {
  constructor(owner) {
    this.owner = owner
  }

  draw(target) {
    const geometry = this.owner.geometry
    if (!geometry.paths.length && !geometry.regions.length && !geometry.levels.length && !geometry.markers.length) return
    target.useMediaCoordinateSpace(({ context }) => paintGeometry(context, geometry, this.owner.halo))
  }
}

class OverlayPaneView {
  constructor(owner) {
    this.rendererInstance = new OverlayRenderer(owner)
  }

  zOrder() {
    return 'normal'
  }

  renderer() {
    return this.rendererInstance
  }
}

// `inputs()` answers {chosen: the chosen drawings (structureDrawings.js), joint, interval, intervalSeconds, rows, key,
// obstacles, lastClose} or null when nothing is to be drawn; `view` is the chart view.
export class StructureOverlay {
  constructor({ inputs, view }) {
    this.inputs = inputs
    this.view = view
    this.geometry = emptyGeometry()
    this.fingerprint = ''
    this.chosen = null
    this.views = [new OverlayPaneView(this)]
    this.requestUpdate = null
    this.halo = OVERLAY_STYLE.halo
  }

  setHalo(colour) {
    this.halo = colour
    this.invalidate()
  }

  attached({ requestUpdate }) {
    this.requestUpdate = requestUpdate
  }

  detached() {
    this.requestUpdate = null
  }

  paneViews() {
    return this.views
  }

  // Asks the library for a new frame (the HTML layers or the drawings changed).
  invalidate() {
    this.requestUpdate?.()
  }

  updateAllViews() {
    const input = this.inputs()
    if (!input) {
      this.geometry = emptyGeometry()
      this.fingerprint = ''
      return
    }
    const view = this.view
    const { width, height } = view.paneSize()
    const range = view.visibleRange()
    const extremes = visibleExtremes(input.rows, range)
    const fingerprint = [
      input.key,
      width,
      height,
      range?.from,
      range?.to,
      view.yToPrice(0),
      view.yToPrice(height),
      input.lastClose,
      extremes?.high.index,
      extremes?.high.price,
      extremes?.low.index,
      extremes?.low.price,
      input.obstacles.length,
    ].join('|')
    if (fingerprint === this.fingerprint && input.chosen === this.chosen) return
    this.fingerprint = fingerprint
    this.chosen = input.chosen
    this.geometry = overlayGeometry({
      drawings: drawingsForTimeframe(input.chosen, input.interval),
      joint: input.joint,
      interval: input.interval,
      intervalSeconds: input.intervalSeconds,
      rows: input.rows,
      plotWidth: width,
      height,
      priceToY: (price) => view.priceToY(price),
      displayedTimeToX: (time) => view.displayedTimeToX(time),
      positionToX: (position) => view.positionToX(position),
      obstacles: input.obstacles,
    })
  }
}
