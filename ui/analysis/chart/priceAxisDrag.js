// The price-axis handle: the 64 px strip at the right edge of the main pane. Dragging it vertically
// stretches or squeezes the visible price range around its centre (a full pane height multiplies the
// span by e², never more); a double-click there restores autoscale.
export const MAX_EXPONENT = 2

// The price range after dragging by dy pixels on a pane of height h, or null when not usable.
export function stretchedRange(start, dy, height) {
  const exponent = Math.max(-MAX_EXPONENT, Math.min(MAX_EXPONENT, (dy / height) * 2))
  const centre = (start.minValue + start.maxValue) / 2
  const half = ((start.maxValue - start.minValue) / 2) * Math.exp(exponent)
  const range = { minValue: centre - half, maxValue: centre + half }
  return Number.isFinite(range.minValue) && Number.isFinite(range.maxValue) && range.maxValue > range.minValue
    ? range
    : null
}

// Listens on the chart wrapper in the capture phase, so that a press in the strip never reaches the
// library's own scrolling. Answers the function that removes the listeners.
export function attachAxisHandle(element, { width, view, onStart, onReset }) {
  let drag = null
  const inStrip = (event) => {
    const rect = element.getBoundingClientRect()
    return event.clientX >= rect.right - width && event.clientX <= rect.right
  }
  const move = (event) => {
    const chartView = view()
    if (!drag || !chartView) return
    event.preventDefault()
    const range = stretchedRange(drag.start, event.clientY - drag.y, drag.height)
    if (range) chartView.setManualPrice(range)
  }
  const end = () => {
    drag = null
    window.removeEventListener('mousemove', move, true)
    window.removeEventListener('mouseup', end, true)
  }
  const down = (event) => {
    const chartView = view()
    if (!chartView || event.button !== 0 || event.sourceCapabilities?.firesTouchEvents || !inStrip(event)) return
    const { height } = chartView.paneSize()
    const top = chartView.yToPrice(0)
    const bottom = chartView.yToPrice(height)
    if (!Number.isFinite(top) || !Number.isFinite(bottom) || !(height > 0)) return
    event.preventDefault()
    event.stopPropagation()
    drag = { start: { minValue: Math.min(top, bottom), maxValue: Math.max(top, bottom) }, y: event.clientY, height }
    onStart?.()
    window.addEventListener('mousemove', move, true)
    window.addEventListener('mouseup', end, true)
  }
  const doubleClick = (event) => {
    if (!inStrip(event)) return
    event.stopPropagation()
    onReset?.()
  }
  element.addEventListener('mousedown', down, true)
  element.addEventListener('dblclick', doubleClick, true)
  return () => {
    end()
    element.removeEventListener('mousedown', down, true)
    element.removeEventListener('dblclick', doubleClick, true)
  }
}
