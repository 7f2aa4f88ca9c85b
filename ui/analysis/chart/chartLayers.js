// The HTML layers over the analysis chart, as pure geometry: price-axis ticks, the bar countdown,
// the current-price marker and the highest and lowest tags.
import { candleStart, intervalSeconds as INTERVAL_SECONDS } from '../../market-data/candles.js'

export const MAIN_TICK_SPACING = 64
export const SUB_TICK_SPACING = 26
export const EDGE_GAP_PX = 5
export const MAX_TICKS = 16
const STEP_FACTORS = [1, 2, 2.5, 5, 10]

function roundSignificant(value) {
  const rounded = Number(value.toPrecision(12))
  return Object.is(rounded, -0) ? 0 : rounded
}

export function niceStep(raw) {
  if (!(raw > 0) || !Number.isFinite(raw)) return 0
  const power = 10 ** Math.floor(Math.log10(raw))
  for (const factor of STEP_FACTORS) {
    if (factor * power >= raw * (1 - 1e-12)) return factor * power
  }
  return 10 * power
}

// Tick values between the prices at the pane's top and bottom rows, about `spacing` px apart.
export function axisTicks(topPrice, bottomPrice, height, spacing = MAIN_TICK_SPACING) {
  const high = Math.max(topPrice, bottomPrice)
  const low = Math.min(topPrice, bottomPrice)
  const range = high - low
  if (!Number.isFinite(range) || range <= 0 || !(height > 0)) return { step: 0, values: [] }
  const step = niceStep(range / Math.max(2, Math.floor(height / spacing)))
  if (!step) return { step: 0, values: [] }
  const values = []
  for (let k = Math.ceil(low / step); k * step <= high && values.length < MAX_TICKS; k += 1) {
    values.push(roundSignificant(k * step))
  }
  return { step, values }
}

// Ticks positioned on the pane; those within 5 px of the top or bottom are dropped.
export function placedTicks(values, priceToY, height) {
  const out = []
  for (const value of values) {
    const y = priceToY(value)
    if (y == null || !Number.isFinite(y) || y < EDGE_GAP_PX || y > height - EDGE_GAP_PX) continue
    out.push({ value, y })
  }
  return out
}

// Seconds left in the current bar: "h:mm:ss" from an hour upwards, else "mm:ss".
export function countdownText(nowSeconds, interval) {
  const length = INTERVAL_SECONDS[interval] ?? 3600
  const remaining = Math.max(0, Math.floor(candleStart(nowSeconds, interval) + length - nowSeconds))
  const two = (n) => String(n).padStart(2, '0')
  const hours = Math.floor(remaining / 3600)
  const minutes = Math.floor((remaining % 3600) / 60)
  const seconds = remaining % 60
  return remaining >= 3600 ? `${hours}:${two(minutes)}:${two(seconds)}` : `${two(minutes)}:${two(seconds)}`
}

// The current-price marker: at the plot's right edge, or left of the last candle when that candle
// would sit under it. Hidden when its y is not more than 8 px inside the pane.
export function priceMarkerPlacement({ y, height, plotWidth, labelWidth, candleX }) {
  if (y == null || !Number.isFinite(y) || y <= 8 || y >= height - 8) return null
  let x = plotWidth - 2
  if (Number.isFinite(candleX) && candleX >= plotWidth - 2 - labelWidth - 10 && candleX <= plotWidth + 4) {
    x = Math.min(plotWidth - 2, Math.max(2, candleX - 10))
  }
  return { x, y }
}

const half = (v) => Math.round(v * 2) / 2

// A highest or lowest tag: the price text and a 24 px line ending at the bar, or starting at it when
// there is no room on the left.
export function extremeTagPlacement({ x, y, plotWidth, width }) {
  if (x == null || y == null || !Number.isFinite(x) || !Number.isFinite(y) || x < 0 || x > plotWidth) return null
  const w = width || 110
  const flipped = x - w < 2
  return { left: half(flipped ? x : x - w), top: half(y), flipped, width: w }
}

// Width of a short label in the chart's 10 px font, measured once per text.
const widths = new Map()
let measureContext = null
export function textWidth(text, font = '10px sans-serif') {
  const key = `${font}|${text}`
  if (widths.has(key)) return widths.get(key)
  measureContext ??= globalThis.document?.createElement('canvas')?.getContext?.('2d') ?? false
  let width = String(text).length * 6
  if (measureContext) {
    measureContext.font = font
    width = measureContext.measureText(String(text)).width || width
  }
  if (widths.size > 256) widths.clear()
  widths.set(key, width)
  return width
}

export function priceLabelWidth(priceText, countdown) {
  return Math.max(textWidth(priceText), textWidth(countdown)) + 10
}
