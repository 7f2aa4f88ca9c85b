// Saving the chart as a PNG: the library's screenshot on the theme's background with the HTML price
// axis painted in, then the host's save dialog (`save_chart_png`) or, in a browser, a download.
import { invokeHostCommand, isDesktopHost } from '../../core/host.js'

export const CHART_IMAGE_PREFIX = 'Ombrix-View-'

// "Ombrix-View-BTCUSDT-1h-20260305-1400.png": only characters the host keeps in a file name.
export function chartImageName(symbol, interval, date = new Date()) {
  const two = (n) => String(n).padStart(2, '0')
  const stamp = `${date.getFullYear()}${two(date.getMonth() + 1)}${two(date.getDate())}-${two(date.getHours())}${two(date.getMinutes())}`
  const safe = (text) => String(text).replace(/[^A-Za-z0-9_-]/g, '')
  return `${CHART_IMAGE_PREFIX}${safe(symbol)}-${safe(interval)}-${stamp}.png`
}

// One canvas: background, the chart's own screenshot, the axis tick texts at their heights.
export function composeChartImage(screenshot, { background, textColor, ticks = [], font = '10px sans-serif' }) {
  const canvas = document.createElement('canvas')
  canvas.width = screenshot.width
  canvas.height = screenshot.height
  const context = canvas.getContext('2d')
  context.fillStyle = background
  context.fillRect(0, 0, canvas.width, canvas.height)
  context.drawImage(screenshot, 0, 0)
  const scale = screenshot.width / Math.max(1, screenshot.clientWidth || screenshot.width)
  context.fillStyle = textColor
  context.font = font
  context.textAlign = 'right'
  context.textBaseline = 'middle'
  for (const tick of ticks) context.fillText(tick.text, canvas.width - 4 * scale, tick.y * scale)
  return canvas
}

function base64Of(canvas) {
  return canvas.toDataURL('image/png').replace(/^data:image\/png;base64,/, '')
}

function download(canvas, filename) {
  const link = document.createElement('a')
  link.href = canvas.toDataURL('image/png')
  link.download = filename
  link.rel = 'noopener'
  document.body.appendChild(link)
  link.click()
  link.remove()
}

// Answers true when saved (or downloaded), false when the user cancelled the dialog; a host refusal
// rejects with its Chinese sentence.
export async function saveChartImage(canvas, filename) {
  if (isDesktopHost()) return Boolean(await invokeHostCommand('save_chart_png', { data: base64Of(canvas), filename }))
  download(canvas, filename)
  return true
}
