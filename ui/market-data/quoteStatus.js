// Quote status of a ticker record: how fresh the price is and the small label shown under it.
import { t } from '../i18n/index.js'
import { monotonicNow } from './clock.js'
import { currentQuoteSession } from './quoteSession.js'
import { dataStatusState, dataStateLabel } from './dataStatus.js'
import { lookupTable, ownValue } from '../core/lookupTable.js'

const DELAYED_AFTER_SECONDS = 120
const STALE_AFTER_SECONDS = 300

const STATUS_LABELS = lookupTable({
  unavailable: '等待报价',
  cached: '缓存报价 · 待更新',
  unknown: '报价时间待确认',
  delayed: '报价延迟',
  stale: '最后报价',
})

function msSinceReceipt(record, now) {
  const received = Number(record._quote_received)
  return Number.isFinite(received) ? Math.max(0, now - received) : 0
}

export function quoteStatus(record, now = monotonicNow()) {
  if (!record || record.price === null || record.price === undefined) return 'unavailable'
  if (record.status === 'stale') return 'stale'
  if (record._quote_session !== currentQuoteSession()) return 'cached'
  if (record.data_status) return dataStatusState(record.data_status, msSinceReceipt(record, now))
  if (record.status === 'unknown' || !Number.isFinite(record.age_seconds)) return 'unknown'
  const age = record.age_seconds + msSinceReceipt(record, now) / 1000
  if (age > STALE_AFTER_SECONDS) return 'stale'
  if (age > DELAYED_AFTER_SECONDS) return 'delayed'
  return 'ready'
}

function clockTime(isoText) {
  if (typeof isoText !== 'string' || !isoText) return ''
  const date = new Date(isoText)
  if (Number.isNaN(date.getTime())) return ''
  const two = (n) => String(n).padStart(2, '0')
  return `${two(date.getHours())}:${two(date.getMinutes())}`
}

function statusText(status, record) {
  // A data-status block may report "partial", which has no quote label of its own.
  const label = ownValue(STATUS_LABELS, status)
  if (label) return t(label)
  return dataStateLabel(status, record?.tracked)
}

export function quoteStatusLabel(record, now = monotonicNow()) {
  const status = quoteStatus(record, now)
  if (status === 'ready') return ''
  const time = clockTime(record?.data_at)
  const text = statusText(status, record)
  return time ? `${text} · ${time}` : text
}
