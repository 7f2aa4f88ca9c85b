// The sparkline path: the last 24 hours of hourly closes up to the current hour, drawn in a
// 100 × 32 view box, with a gap wherever two neighbouring candles lie more than 90 minutes apart.

const DAY_S = 86400
const HOUR_S = 3600
const STALE_AFTER_S = 7200
const GAP_S = 5400

function hourStart(nowMs) {
  return Math.floor(nowMs / 1000 / HOUR_S) * HOUR_S
}

export function sparklinePoints(rows, nowMs = Date.now()) {
  const end = hourStart(nowMs)
  const start = end - DAY_S
  const byTime = new Map()
  for (const row of Array.isArray(rows) ? rows : []) {
    const time = row?.time
    const close = row?.close
    if (typeof time !== 'number' || !Number.isFinite(time)) continue
    if (typeof close !== 'number' || !Number.isFinite(close) || close <= 0) continue
    if (time < start || time > end) continue
    byTime.set(time, close)
  }
  return [...byTime].map(([time, close]) => ({ time, close })).sort((a, b) => a.time - b.time)
}

// The SVG path text, or '' when there is no line to draw.
export function sparklinePath(rows, nowMs = Date.now()) {
  const end = hourStart(nowMs)
  const points = sparklinePoints(rows, nowMs)
  if (points.length < 2 || points.at(-1).time < end - STALE_AFTER_S) return ''
  const closes = points.map((point) => point.close)
  const max = Math.max(...closes)
  const min = Math.min(...closes)
  const pad = Math.max((max - min) * 0.12, max * 0.0001)
  const span = max - min + 2 * pad
  const start = end - DAY_S
  let path = ''
  let previous = null
  for (const point of points) {
    const x = 2 + ((point.time - start) / DAY_S) * 96
    const y = 28 - ((point.close - (min - pad)) / span) * 24
    const command = previous === null || point.time - previous > GAP_S ? 'M' : 'L'
    path += `${path ? ' ' : ''}${command}${x.toFixed(2)} ${y.toFixed(2)}`
    previous = point.time
  }
  return path
}
