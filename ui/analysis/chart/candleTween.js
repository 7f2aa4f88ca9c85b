// The last candle moves smoothly to each new value: a push for the displayed bar's time tweens close,
// high and low over 70 to 200 ms (0.9 × the time since the previous push; 140 ms the first time);
// a push for another time, or with animation not allowed, is drawn at once.
export const FIRST_TWEEN_MS = 140
export const MIN_TWEEN_MS = 70
export const MAX_TWEEN_MS = 200

export function tweenFrame(from, to, p) {
  const close = from.close + (to.close - from.close) * p
  const high = from.high + (to.high - from.high) * p
  const low = from.low + (to.low - from.low) * p
  return {
    ...to,
    open: to.open,
    close,
    high: Math.max(to.open, close, high),
    low: Math.min(to.open, close, low),
  }
}

export class CandleTween {
  constructor(apply, clock = () => performance.now()) {
    this.apply = apply
    this.clock = clock
    this.displayed = null
    this.frame = 0
    this.lastPushAt = null
  }

  reset(bar) {
    this.stop()
    this.displayed = bar ? { ...bar } : null
    this.lastPushAt = null
  }

  stop() {
    if (this.frame) cancelAnimationFrame(this.frame)
    this.frame = 0
  }

  push(bar, animate) {
    const now = this.clock()
    const from = this.displayed
    const duration = this.lastPushAt === null
      ? FIRST_TWEEN_MS
      : Math.min(MAX_TWEEN_MS, Math.max(MIN_TWEEN_MS, 0.9 * (now - this.lastPushAt)))
    this.lastPushAt = now
    this.stop()
    if (!animate || !from || from.time !== bar.time || typeof requestAnimationFrame !== 'function') {
      this.show({ ...bar })
      return
    }
    const step = () => {
      const p = Math.min(1, (this.clock() - now) / duration)
      this.show(p >= 1 ? { ...bar } : tweenFrame(from, bar, p))
      this.frame = p >= 1 ? 0 : requestAnimationFrame(step)
    }
    this.frame = requestAnimationFrame(step)
  }

  show(bar) {
    this.displayed = bar
    try {
      this.apply(bar)
    } catch (error) {
      console.warn('[chart] last candle update failed', error?.message ?? error)
    }
  }
}
