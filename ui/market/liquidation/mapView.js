// Liquidation map views as the service sends them: the strict decoder, the full view test and the view
// key. A view is drawn only when every part of it is consistent; anything else is refused with the
// message the user sees.

export const MAP_SOURCES = Object.freeze(['binance', 'okx', 'bybit', 'gate', 'bitget'])
export const MAP_WINDOWS = Object.freeze(['6h', '24h', '3d', '7d'])
export const MAX_COLS = 720
export const MAX_ROWS = 300
export const DEFAULT_PERIOD_MS = 300_000

export const MAP_ERRORS = Object.freeze({
  format: '清算图数据格式不完整',
  coordinates: '清算图坐标不完整',
  heatLength: '清算图数据长度不匹配',
  notionalLength: '清算金额数据长度不匹配',
  notionalValue: '清算金额数据异常',
})

const MAP_SYMBOL = /^[A-Z0-9]{1,27}USDT$/
const sourceSet = new Set(MAP_SOURCES)
const windowSet = new Set(MAP_WINDOWS)

// Standard Base64 alphabet: 0..63, padding 64, anything else 255.
const BASE64_CODES = (() => {
  const table = new Uint8Array(128).fill(255)
  const alphabet = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/'
  for (let i = 0; i < alphabet.length; i += 1) table[alphabet.charCodeAt(i)] = i
  table[61] = 64
  return table
})()

class MapViewError extends Error {
  constructor(message) {
    super(message)
    this.name = 'MapViewError'
  }
}

function refuse(message) {
  throw new MapViewError(message)
}

export function base64TextLength(byteCount) {
  return 4 * Math.ceil(byteCount / 3)
}

function code(text, index) {
  const value = text.charCodeAt(index)
  return value < 128 ? BASE64_CODES[value] : 255
}

// The engine's own decoder where it has one (strict about padding and trailing bits; it skips white
// space, which the exact length checks of the callers then refuse).
function nativeDecode(text) {
  try {
    return Uint8Array.fromBase64(text, { lastChunkHandling: 'strict' })
  } catch {
    return null
  }
}

const hasNativeDecoder = typeof Uint8Array.fromBase64 === 'function'

// Strict standard Base64 (padded, no white space); null when the text is not exactly that.
export function decodeBase64(text) {
  if (typeof text !== 'string' || text.length % 4 !== 0) return null
  return hasNativeDecoder ? nativeDecode(text) : decodeBase64Text(text)
}

function decodeBase64Text(text) {
  const length = text.length
  let padding = 0
  if (length && text.charCodeAt(length - 1) === 61) padding = text.charCodeAt(length - 2) === 61 ? 2 : 1
  const bytes = new Uint8Array((length / 4) * 3 - padding)
  let out = 0
  for (let i = 0; i < length; i += 4) {
    const a = code(text, i)
    const b = code(text, i + 1)
    const c = code(text, i + 2)
    const d = code(text, i + 3)
    if ((a | b) > 63) return null
    const last = i + 4 === length
    if (c > 63 || d > 63) {
      // Padding only in the last quartet, as "xx==" or "xxx=".
      if (!last || d !== 64 || (c === 64 ? padding !== 2 : c > 63 || padding !== 1)) return null
    }
    const triple = (a << 18) | (b << 12) | ((c & 63) << 6) | (d & 63)
    bytes[out++] = triple >>> 16
    if (c !== 64) bytes[out++] = (triple >>> 8) & 255
    if (d !== 64) bytes[out++] = triple & 255
  }
  return bytes
}

function isCount(value, max) {
  return Number.isInteger(value) && value >= 1 && value <= max
}

function checkShape(view) {
  if (!view || typeof view !== 'object') refuse(MAP_ERRORS.format)
  const { cols, rows, time_ms: times, price_edges: edges, mark_prices: marks } = view
  if (!isCount(cols, MAX_COLS) || !isCount(rows, MAX_ROWS)) refuse(MAP_ERRORS.format)
  if (!Array.isArray(times) || times.length !== cols) refuse(MAP_ERRORS.format)
  if (!Array.isArray(edges) || edges.length !== rows + 1) refuse(MAP_ERRORS.format)
  if (!Array.isArray(marks) || marks.length !== cols) refuse(MAP_ERRORS.format)
}

function checkCoordinates(times, edges, marks) {
  for (let i = 0; i < times.length; i += 1) {
    if (!Number.isFinite(times[i]) || (i > 0 && !(times[i] > times[i - 1]))) refuse(MAP_ERRORS.coordinates)
  }
  for (let i = 0; i < edges.length; i += 1) {
    if (!Number.isFinite(edges[i]) || !(edges[i] > 0) || (i > 0 && !(edges[i] < edges[i - 1]))) {
      refuse(MAP_ERRORS.coordinates)
    }
  }
  for (const mark of marks) if (!Number.isFinite(mark) || !(mark > 0)) refuse(MAP_ERRORS.coordinates)
}

// Little-endian whatever the machine's order; every value finite and not negative.
function decodeNotional(text, cellCount) {
  const bytes = decodeBase64(text)
  if (!bytes || bytes.length !== cellCount * 4) refuse(MAP_ERRORS.notionalLength)
  const reader = new DataView(bytes.buffer)
  const values = new Float32Array(cellCount)
  for (let i = 0; i < cellCount; i += 1) {
    const value = reader.getFloat32(i * 4, true)
    if (!(value >= 0) || value === Infinity) refuse(MAP_ERRORS.notionalValue)
    values[i] = value
  }
  return values
}

function decodeGaps(gaps, cols) {
  const flags = new Uint8Array(cols)
  if (Array.isArray(gaps)) for (let c = 0; c < cols; c += 1) flags[c] = gaps[c] === true ? 1 : 0
  return flags
}

const decodedViews = new WeakMap()

// Validates and decodes a view with a grid; throws an error whose message is the user's text.
// Cell (column c, band r) is at c × rows + r; band r spans edges[r + 1] (low) to edges[r] (high).
// The result is remembered per view object, so that validating and then drawing decodes once.
export function decodeMapView(view) {
  const known = view && typeof view === 'object' ? decodedViews.get(view) : undefined
  if (known) return known
  const decoded = decodeFresh(view)
  decodedViews.set(view, decoded)
  return decoded
}

function decodeFresh(view) {
  checkShape(view)
  const { cols, rows } = view
  checkCoordinates(view.time_ms, view.price_edges, view.mark_prices)
  const heat = decodeBase64(view.heat_u8)
  if (!heat || heat.length !== cols * rows) refuse(MAP_ERRORS.heatLength)
  const notional = view.notional_f32le == null ? null : decodeNotional(view.notional_f32le, cols * rows)
  return {
    cols,
    rows,
    heat,
    notional,
    times: view.time_ms,
    edges: view.price_edges,
    marks: view.mark_prices,
    gaps: decodeGaps(view.gaps, cols),
  }
}

const validity = new WeakMap()

function passesViewTest(view) {
  if (!view || typeof view !== 'object') return false
  if (!sourceSet.has(view.source) || !windowSet.has(view.window)) return false
  if (typeof view.symbol !== 'string' || !MAP_SYMBOL.test(view.symbol)) return false
  if (!isCount(view.cols, MAX_COLS) || !isCount(view.rows, MAX_ROWS)) return false
  if (!Number.isFinite(view.asof_ms) || !(view.asof_ms > 0)) return false
  const cells = view.cols * view.rows
  if (typeof view.heat_u8 !== 'string' || view.heat_u8.length !== base64TextLength(cells)) return false
  const notional = view.notional_f32le
  if (notional != null && (typeof notional !== 'string' || notional.length !== base64TextLength(cells * 4))) return false
  try {
    decodeMapView(view)
    return true
  } catch {
    return false
  }
}

// The full view test, remembered per view object.
export function isValidMapView(view) {
  if (!view || typeof view !== 'object') return false
  let valid = validity.get(view)
  if (valid === undefined) {
    valid = passesViewTest(view)
    validity.set(view, valid)
  }
  return valid
}

export function mapViewKey(view) {
  return `${view?.source}:${view?.symbol}:${view?.window}`
}

export function selectionKey(source, symbol, window) {
  return `${source}:${symbol}:${window}`
}

export function hasGrid(view) {
  return Boolean(view && typeof view === 'object' && view.heat_u8 != null)
}

export function isMapSource(value) {
  return sourceSet.has(value)
}

export function isMapWindow(value) {
  return windowSet.has(value)
}
