// The analysis chart's row list: at most 6,000 candles sorted by time, one per time. Pure functions
// for merging refreshes, pages of older history and live klines, and for converting between bar
// positions, row times and the viewport record kept per chart key.

export const MAX_ROWS = 6000
// The chart library formats times as UTC; shifting every bar by eight hours makes it read UTC+8.
export const DISPLAY_SHIFT_SECONDS = 28800
export const LIVE_MAX_AGE_SECONDS = 10
export const VIEWPORT_DENSITY_VERSION = 2

export const displayTime = (time) => time + DISPLAY_SHIFT_SECONDS
export const rowTime = (displayed) => displayed - DISPLAY_SHIFT_SECONDS

const ROW_FIELDS = ['time', 'open', 'high', 'low', 'close', 'volume']

export function sameRow(a, b) {
  return Boolean(a && b) && ROW_FIELDS.every((field) => a[field] === b[field])
}

export function pickRow(row) {
  return { time: row.time, open: row.open, high: row.high, low: row.low, close: row.close, volume: row.volume }
}

export function toSeriesBar(row) {
  return { time: displayTime(row.time), open: row.open, high: row.high, low: row.low, close: row.close }
}

export function toSeriesData(rows) {
  const data = new Array(rows.length)
  for (let i = 0; i < rows.length; i += 1) data[i] = toSeriesBar(rows[i])
  return data
}

function keepLast(rows) {
  const dropped = Math.max(0, rows.length - MAX_ROWS)
  return { rows: dropped ? rows.slice(dropped) : rows, dropped }
}

// Union by time; incoming rows replace held rows of the same time. Answers the merged rows, how many
// were dropped from the front beyond the limit, and the rows that differ from what was held.
export function mergeByTime(held, incoming) {
  const byTime = new Map()
  for (const row of held) byTime.set(row.time, row)
  const changed = []
  for (const row of incoming) {
    const previous = byTime.get(row.time)
    if (!sameRow(previous, row)) changed.push(row)
    byTime.set(row.time, pickRow(row))
  }
  const merged = [...byTime.values()].sort((a, b) => a.time - b.time)
  return { ...keepLast(merged), changed }
}

// A page of older history: only rows older than the first held row count, at most as many as fit
// under the limit (the newest of them). No room or nothing older: the history boundary is reached.
export function mergeOlderPage(held, page, maxRows = MAX_ROWS) {
  const room = maxRows - held.length
  if (!held.length || room <= 0) return { rows: held, added: 0, boundary: true }
  const first = held[0].time
  const byTime = new Map()
  for (const row of page ?? []) {
    if (row && Number.isFinite(row.time) && row.time < first) byTime.set(row.time, pickRow(row))
  }
  const older = [...byTime.values()].sort((a, b) => a.time - b.time).slice(-room)
  if (!older.length) return { rows: held, added: 0, boundary: true }
  return { rows: older.concat(held), added: older.length, boundary: false }
}

// Live klines over freshly loaded rows (drawing rows): in time order, a live row before the first row
// or more than one interval beyond the newest time reached so far is ignored; one at or after the
// loaded last row's time replaces or adds the row of its time.
export function overlayLiveRows(rows, liveRows, intervalSeconds) {
  if (!rows.length || !liveRows.length) return rows
  const loadedLast = rows[rows.length - 1].time
  const first = rows[0].time
  const out = rows.slice()
  let newest = loadedLast
  for (const live of [...liveRows].sort((a, b) => a.time - b.time)) {
    if (live.time < first || live.time > newest + intervalSeconds) continue
    if (live.time < loadedLast) continue
    const last = out[out.length - 1]
    if (last.time === live.time) out[out.length - 1] = pickRow(live)
    else if (live.time > last.time) out.push(pickRow(live))
    newest = Math.max(newest, live.time)
  }
  return keepLast(out).rows
}

// One run of the live kline merge. `applied` maps bar time to the newest event_ms applied for it and
// is updated in place. Answers {rows, changed, redrawAll, appended, dropped, gap, fresh}; a gap asks for
// a refresh instead of appending.
export function applyLiveKlines(rows, liveRows, { intervalSeconds, nowSeconds, applied }) {
  const result = { rows, changed: false, redrawAll: false, appended: 0, dropped: 0, gap: false, fresh: false }
  if (!rows.length) return result
  let out = rows
  const writable = () => {
    if (out === rows) out = rows.slice()
    return out
  }
  for (const live of [...liveRows].sort((a, b) => a.time - b.time)) {
    const age = nowSeconds - Number(live.ts)
    if (!(age <= LIVE_MAX_AGE_SECONDS)) continue
    result.fresh = true
    const last = out[out.length - 1]
    if (live.time < last.time || live.time < out[0].time) continue
    if (!(Number(live.event_ms) > (applied.get(live.time) ?? -Infinity))) continue
    if (live.time === last.time) {
      if (!sameRow(last, live)) {
        writable()[out.length - 1] = pickRow(live)
        result.changed = true
      }
    } else if (live.time - last.time > intervalSeconds) {
      result.gap = true
      continue
    } else {
      writable().push(pickRow(live))
      result.appended += 1
      result.changed = true
    }
    applied.set(live.time, Number(live.event_ms))
  }
  if (result.changed) {
    const kept = keepLast(out)
    out = kept.rows
    result.dropped = kept.dropped
    result.redrawAll = kept.dropped > 0 || result.appended > 1
  }
  result.rows = out
  const third = out.length >= 3 ? out[out.length - 3].time : -Infinity
  for (const time of applied.keys()) if (time < third) applied.delete(time)
  return result
}

// Bar position of a row time: binary search with linear interpolation between rows, extrapolated by
// the interval before the first and after the last row.
export function positionOfTime(rows, time, intervalSeconds) {
  const n = rows.length
  if (!n || !(intervalSeconds > 0) || !Number.isFinite(time)) return NaN
  const first = rows[0].time
  const last = rows[n - 1].time
  if (time <= first) return (time - first) / intervalSeconds
  if (time >= last) return n - 1 + (time - last) / intervalSeconds
  let lo = 0
  let hi = n - 1
  while (hi - lo > 1) {
    const mid = (lo + hi) >> 1
    if (rows[mid].time <= time) lo = mid
    else hi = mid
  }
  return lo + (time - rows[lo].time) / (rows[hi].time - rows[lo].time)
}

// Row time at a (fractional) bar position, the inverse of positionOfTime.
export function timeAtPosition(rows, position, intervalSeconds) {
  const n = rows.length
  if (!n || !Number.isFinite(position)) return NaN
  if (position <= 0) return rows[0].time + position * intervalSeconds
  if (position >= n - 1) return rows[n - 1].time + (position - (n - 1)) * intervalSeconds
  const lo = Math.floor(position)
  return rows[lo].time + (position - lo) * (rows[lo + 1].time - rows[lo].time)
}

export function rangeToViewport(range, rows, intervalSeconds, priceMain = null) {
  if (!range || !rows.length) return null
  const last = rows.length - 1
  return {
    span: range.to - range.from,
    fromTime: timeAtPosition(rows, range.from, intervalSeconds),
    toTime: timeAtPosition(rows, range.to, intervalSeconds),
    followLatest: range.to >= rows.length - 2,
    rightOffset: range.to - last,
    densityVersion: VIEWPORT_DENSITY_VERSION,
    priceMain,
    priceSubs: {},
  }
}

export function viewportToRange(record, rows, intervalSeconds) {
  if (!record || !rows.length || !(intervalSeconds > 0)) return null
  const { span, fromTime, toTime, rightOffset, followLatest } = record
  if (![span, fromTime, toTime, rightOffset].every(Number.isFinite) || span <= 0) return null
  let from
  let to
  if (followLatest) {
    to = rows.length - 1 + rightOffset
    from = to - span
  } else {
    if (toTime < rows[0].time || fromTime > rows[rows.length - 1].time) return null
    from = positionOfTime(rows, fromTime, intervalSeconds)
    to = positionOfTime(rows, toTime, intervalSeconds)
  }
  return to > from ? { from, to } : null
}

// The default view: about one bar per 7 px (85 to 150 bars) ending at the last bar, with room on the
// right for the current-price label.
export function defaultRange(count, plotWidth, labelWidth) {
  const r = Math.max(0, plotWidth)
  const pad = Math.min(0.32 * r, labelWidth + 14)
  const shown = Math.min(count, Math.min(150, Math.max(85, Math.round(r / 7))))
  return { from: Math.max(0, count - shown), to: count - 1 + (pad * shown) / Math.max(1, r - pad) }
}

// Highest high and lowest low among the visible positions ceil(from)..floor(to); the first such row wins.
export function visibleExtremes(rows, range) {
  if (!rows.length || !range) return null
  const from = Math.max(0, Math.ceil(range.from))
  const to = Math.min(rows.length - 1, Math.floor(range.to))
  if (from > to) return null
  let high = from
  let low = from
  for (let i = from + 1; i <= to; i += 1) {
    if (rows[i].high > rows[high].high) high = i
    if (rows[i].low < rows[low].low) low = i
  }
  return { high: { index: high, price: rows[high].high }, low: { index: low, price: rows[low].low } }
}
