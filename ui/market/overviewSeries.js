// The overview chart's data and colours: hourly closes of the last 26 hours, plotted in UTC+8.
export const CHART_TIME_SHIFT_S = 28_800
const WINDOW_S = 26 * 3600

export function overviewPoints(rows, nowMs) {
  const nowS = nowMs / 1000
  const byTime = new Map()
  for (const row of Array.isArray(rows) ? rows : []) {
    const time = Number(row?.time)
    const close = Number(row?.close)
    if (!Number.isFinite(time) || !Number.isFinite(close) || close <= 0) continue
    if (time < nowS - WINDOW_S || time > nowS) continue
    byTime.set(time, close)
  }
  return [...byTime.entries()]
    .sort((a, b) => a[0] - b[0])
    .map(([time, value]) => ({ time: time + CHART_TIME_SHIFT_S, value }))
}

export function overviewLineColour(changePct) {
  if (changePct === null || changePct === undefined || changePct === '') return '#839080'
  const value = Number(changePct)
  if (!Number.isFinite(value)) return '#839080'
  return value < 0 ? '#bd7080' : '#4b9d82'
}
