// Small candle fixtures shared by the candle tests.

export function candle(time, close = 100, extra = {}) {
  return { time, open: close, high: close + 2, low: close - 2, close, volume: 5, ...extra }
}

export function series(count, start = 1_700_000_000, step = 60) {
  return Array.from({ length: count }, (_, i) => candle(start + i * step, 100 + (i % 7)))
}
