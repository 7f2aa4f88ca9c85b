// Exchange statistics of a coin and its market context (open interest and funding per exchange).
// Statistics older than the held context take the context's rows; a fetched statistics value leaves
// a fresh context behind for the next read.

const CONTEXT_ROW_FIELDS = [
  'exchange',
  'native_instrument',
  'oi_usd',
  'oi_currency',
  'oi_at_ms',
  'oi_status',
  'funding_rate',
  'funding_interval_hours',
  'funding_at_ms',
  'funding_status',
  'next_funding_time_ms',
  'context_status',
  'context_updated_ms',
  'context_at_ms',
]

function effectiveTime(stats) {
  const time = Number.isFinite(stats?.context_as_of_ms) ? stats.context_as_of_ms : stats?.as_of_ms
  return Number.isFinite(time) ? time : NaN
}

function overlayRow(row, contextRows) {
  const context = contextRows.get(row?.exchange)
  if (!context) return row
  const merged = { ...row, ...context }
  if (context.context_status === 'unsupported') {
    return { ...merged, status: 'unsupported', metrics: {}, history_status: 'unsupported' }
  }
  if (context.context_status === 'ready') {
    return { ...merged, status: merged.history_status === 'ready' ? 'ready' : 'partial' }
  }
  return merged
}

export function mergeExchangeContext(stats, context) {
  if (!stats || !Array.isArray(stats.rows) || !context || stats.symbol !== context.symbol) return stats
  if (!Number.isFinite(context.as_of_ms) || !(effectiveTime(stats) < context.as_of_ms)) return stats
  const contextRows = new Map()
  for (const row of Array.isArray(context.rows) ? context.rows : []) {
    if (row && typeof row === 'object') contextRows.set(row.exchange, row)
  }
  return {
    ...stats,
    context_as_of_ms: context.as_of_ms,
    context_summary: context.context_summary,
    rows: stats.rows.map((row) => overlayRow(row, contextRows)),
  }
}

export function deriveExchangeContext(stats) {
  if (!stats?.symbol || !stats.context_summary || !Array.isArray(stats.rows) || !Number.isFinite(stats.as_of_ms)) return null
  const asOf = Number.isFinite(stats.context_as_of_ms) ? stats.context_as_of_ms : stats.as_of_ms
  const rows = stats.rows.map((row) => {
    const reduced = {}
    for (const field of CONTEXT_ROW_FIELDS) if (row && Object.hasOwn(row, field)) reduced[field] = row[field]
    return reduced
  })
  return { symbol: stats.symbol, as_of_ms: asOf, context_summary: stats.context_summary, rows }
}
