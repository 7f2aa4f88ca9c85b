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
export const TOUCH_DECIDE_MS = 240
export const TOUCH_MIN_DY = 5
export const TOUCH_VERTICAL_RATIO = 1.2

// A single touch in the strip becomes a drag once it moved at least 5 px vertically and 1.2 times as
// far vertically as horizontally within 240 ms; answers 'drag', 'wait' or 'abandon'.
export function touchDecision({ dx, dy, elapsed, fingers }) {
  const ax = Math.abs(dx)
  const ay = Math.abs(dy)
  if (fingers > 1 || elapsed > TOUCH_DECIDE_MS || ax > Math.max(TOUCH_MIN_DY, ay)) return 'abandon'
  if (ay >= TOUCH_MIN_DY && ay >= TOUCH_VERTICAL_RATIO * ax) return 'drag'
  return 'wait'
}

export function attachAxisHandle(element, { width, view, onStart, onReset, crosshairShown = () => false }) {
  let drag = null
  let touch = null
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
    if (!startDrag(chartView, event.clientY)) return
    event.preventDefault()
    event.stopPropagation()
    window.addEventListener('mousemove', move, true)
    window.addEventListener('mouseup', end, true)
  }
  const startDrag = (chartView, clientY) => {
    const { height } = chartView.paneSize()
    const top = chartView.yToPrice(0)
    const bottom = chartView.yToPrice(height)
    if (!Number.isFinite(top) || !Number.isFinite(bottom) || !(height > 0)) return false
    drag = { start: { minValue: Math.min(top, bottom), maxValue: Math.max(top, bottom) }, y: clientY, height }
    onStart?.()
    return true
  }
  const touchStart = (event) => {
    touch = null
    const point = event.touches[0]
    if (event.touches.length !== 1 || crosshairShown() || !inStrip(point)) return
    touch = { x: point.clientX, y: point.clientY, at: performance.now() }
  }
  const touchMove = (event) => {
    const chartView = view()
    const point = event.touches[0]
    if (drag && point && chartView) {
      event.preventDefault()
      event.stopPropagation()
      const range = stretchedRange(drag.start, point.clientY - drag.y, drag.height)
      if (range) chartView.setManualPrice(range)
      return
    }
    if (!touch || !point || !chartView) return
    const decision = touchDecision({
      dx: point.clientX - touch.x,
      dy: point.clientY - touch.y,
      elapsed: performance.now() - touch.at,
      fingers: event.touches.length,
    })
    if (decision === 'abandon') touch = null
    else if (decision === 'drag' && startDrag(chartView, touch.y)) {
      touch = null
      event.preventDefault()
      event.stopPropagation()
    }
  }
  const touchEnd = () => {
    touch = null
    drag = null
  }
  // The library ends its own tracking only on touchend; a cancel is handed to it as one.
  const touchCancel = (event) => {
    touchEnd()
    if (typeof TouchEvent !== 'function') return
    const forwarded = new TouchEvent('touchend', {
      bubbles: true,
      cancelable: true,
      changedTouches: [...event.changedTouches],
      touches: [...event.touches],
      targetTouches: [...event.targetTouches],
    })
    event.target.dispatchEvent(forwarded)
  }
  const doubleClick = (event) => {
    if (!inStrip(event)) return
    event.stopPropagation()
    onReset?.()
  }
  const listeners = [
    ['mousedown', down, { capture: true }],
    ['dblclick', doubleClick, { capture: true }],
    ['touchstart', touchStart, { capture: true, passive: true }],
    ['touchmove', touchMove, { capture: true, passive: false }],
    ['touchend', touchEnd, { capture: true, passive: true }],
    ['touchcancel', touchCancel, { capture: true }],
  ]
  for (const [name, handler, options] of listeners) element.addEventListener(name, handler, options)
  return () => {
    end()
    for (const [name, handler, options] of listeners) element.removeEventListener(name, handler, options)
  }
}
