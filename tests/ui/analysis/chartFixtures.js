// Candle rows and a fake chart view for the analysis chart's tests.
export const HOUR = 3600

export function candleRows(count, { start = 1_700_000_000 - (1_700_000_000 % HOUR), step = HOUR, price = 100 } = {}) {
  return Array.from({ length: count }, (_, i) => {
    const open = price + i
    return { time: start + i * step, open, high: open + 2, low: open - 2, close: open + 1, volume: 10 + i }
  })
}

// Records what the session draws; the visible range follows what was last set.
export function fakeView({ laidOut = true } = {}) {
  return {
    rows: [],
    range: null,
    calls: [],
    precision: null,
    setRows(rows, range) {
      this.rows = rows.slice()
      this.range = range ?? { from: Math.max(0, rows.length - 100), to: rows.length + 3 }
      this.calls.push(['setRows', rows.length])
    },
    updateLast(row) {
      const last = this.rows[this.rows.length - 1]
      if (last && last.time === row.time) this.rows[this.rows.length - 1] = row
      else this.rows.push(row)
      this.calls.push(['updateLast', row.time])
    },
    visibleRange() {
      return this.range
    },
    setRange(range) {
      this.range = range
    },
    setPrecision(decimals) {
      this.precision = decimals
    },
    clear() {
      this.rows = []
      this.range = null
      this.calls.push(['clear'])
    },
    isLaidOut: () => laidOut,
    redraw() {},
  }
}
