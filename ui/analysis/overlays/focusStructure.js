// "聚焦结构": the view range that shows the analysed structure up to the newest bar.
const MIN_BARS = 28
const EXTRA_BARS = 10
const DEFAULT_PANE_WIDTH = 390

export function focusRange({ drawings, rows, paneWidth, labelWidth }) {
  if (!drawings || !rows?.length) return null
  let times = Array.isArray(drawings.focus_times) ? drawings.focus_times : []
  if (!times.length) {
    times = (drawings.paths ?? []).flatMap((path) => (path?.points ?? []).map((point) => Number(point?.time)))
  }
  const positions = new Map(rows.map((row, index) => [row.time, index]))
  const kept = times.map(Number).filter((time) => positions.has(time)).map((time) => positions.get(time))
  if (!kept.length) return null
  const last = rows.length - 1
  const earliest = Math.min(...kept)
  const width = paneWidth > 0 ? paneWidth : DEFAULT_PANE_WIDTH
  const shown = Math.max(MIN_BARS, last - earliest + EXTRA_BARS)
  const pad = Math.min(0.3 * width, labelWidth + 14)
  return { from: Math.max(0, last - shown), to: last + (pad * shown) / Math.max(1, width - labelWidth - 14) }
}
