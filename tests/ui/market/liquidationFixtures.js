// Small liquidation map views for the tests: a consistent grid whose parts a test can then damage.
export function base64(bytes) {
  return Buffer.from(bytes.buffer, bytes.byteOffset, bytes.byteLength).toString('base64')
}

export function notionalText(values) {
  const bytes = new Uint8Array(values.length * 4)
  const view = new DataView(bytes.buffer)
  values.forEach((value, i) => view.setFloat32(i * 4, value, true))
  return base64(bytes)
}

// A view of `cols` × `rows` cells; heat of cell (c, r) from `heatAt`, notional = heat × 1000.
export function makeView({
  cols = 4,
  rows = 3,
  source = 'binance',
  symbol = 'BTCUSDT',
  window = '24h',
  start = 1_700_000_000_000,
  step = 300_000,
  top = 110,
  bottom = 90,
  heatAt = (c, r) => (c * 40 + r * 20) % 256,
  notional = true,
  ...extra
} = {}) {
  const heat = new Uint8Array(cols * rows)
  const amounts = []
  for (let c = 0; c < cols; c += 1) for (let r = 0; r < rows; r += 1) heat[c * rows + r] = heatAt(c, r)
  for (const value of heat) amounts.push(value * 1000)
  const edges = Array.from({ length: rows + 1 }, (_, i) => top - ((top - bottom) * i) / rows)
  return {
    source,
    symbol,
    window,
    cols,
    rows,
    time_ms: Array.from({ length: cols }, (_, i) => start + i * step),
    price_edges: edges,
    mark_prices: Array.from({ length: cols }, () => (top + bottom) / 2),
    heat_u8: base64(heat),
    ...(notional ? { notional_f32le: notionalText(amounts) } : {}),
    asof_ms: start + cols * step,
    observed_ms: start + cols * step,
    view_from_ms: start,
    view_to_ms: start + cols * step,
    sample_every_ms: step,
    tick_size: 0.1,
    mark_price: (top + bottom) / 2,
    status: 'ready',
    reason: '',
    clusters: {},
    available_windows: ['6h', '24h', '3d', '7d'],
    view_revision: '0123456789abcdef0123456789abcdef',
    model_version: 1,
    view_version: 1,
    ...extra,
  }
}
