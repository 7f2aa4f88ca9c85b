// Rules of the wallet page: derived flags, story texts, number formats of positions and the cleaning
// and daily sampling of the cumulative profit curve.
import { formatNumber } from '../core/formatters.js'
import { t } from '../i18n/index.js'
import { amountValue, fullTime } from './smartMoneyFormat.js'
import { sideLabel } from './smartMoneyRecords.js'

const DAY_S = 86_400
export const ALL_KINDS = Object.freeze(['open', 'add', 'reduce', 'close'])
export const KIND_LABELS = Object.freeze({ open: '新开仓', add: '加仓', reduce: '减仓', close: '清仓' })
export const MAX_ALERT_AMOUNT = 1_000_000_000_000

export function formatPrice(value) {
  const number = amountValue(value)
  if (number === null) return '—'
  return formatNumber(number, 0, Math.abs(number) < 1 ? 8 : 2)
}

export function actionLabel(action, side) {
  const direction = side === 'long' ? '多' : side === 'short' ? '空' : ''
  // Without a side the whole kind reads better than a bare verb ("开" alone is the chart's open price).
  if (!direction) return t(KIND_LABELS[action] ?? '观察')
  const verb = { open: '开', add: '加', reduce: '减', close: '平' }[action] ?? '观察'
  return t(`${verb}${direction}`)
}

export function walletFlags(detail) {
  const hours = amountValue(detail?.wallet?.avg_hold_hours)
  const values = (Array.isArray(detail?.positions) ? detail.positions : [])
    .map((position) => amountValue(position?.position_value))
    .filter((value) => value !== null)
    .map(Math.abs)
  const sum = values.reduce((total, value) => total + value, 0)
  return {
    lowFrequency: hours !== null && hours >= 24,
    concentrated: sum > 0 && Math.max(...values) >= 0.7 * sum,
    holdDays: hours === null ? '—' : (hours / 24).toFixed(1),
  }
}

export function storyTitle(story) {
  if (story?.status === 'awaiting_update') return t('等待当前持仓快照确认')
  if (story?.status === 'closed') return t('这笔持仓已结束')
  if (story?.status === 'last_observed_closed') return t('最近观察到仓位归零')
  const adds = (Array.isArray(story?.actions) ? story.actions : []).filter((action) => action?.action === 'add').length
  if (story?.incomplete_start) {
    return t(`已观察到${adds > 0 ? ` ${adds} 次增加，` : '变化，'}当前快照继续跟踪`)
  }
  const middle = adds > 0 ? '，再加仓' : '，持续观察'
  const tail = story?.status === 'holding' ? '，仍在持有' : '，查看后续变化'
  return t(`先建仓${middle}${tail}`)
}

export function storyDescription(story, positionsStatus) {
  const basis = story?.basis === 'snapshot' ? '持仓快照变化。' : '成交与交易回合。'
  const start = story?.incomplete_start ? '观察起点不代表实际开仓时间。' : '从首次开仓开始记录。'
  const stale = positionsStatus === 'stale' ? ' 当前快照已延迟，需等待来源更新。' : ''
  return `${story?.symbol ?? ''} ${sideLabel(story?.side)} · ${t(basis)}${t(start)}${t(stale)}`
}

export function storyOption(story) {
  const state = story?.status === 'closed' ? '已结束' : '观察中'
  return `${story?.symbol ?? ''} ${sideLabel(story?.side)} · ${t(state)} · ${fullTime(story?.started_at)}`
}

function parseBound(value) {
  const ms = typeof value === 'string' ? Date.parse(value) : NaN
  return Number.isFinite(ms) ? ms : NaN
}

// Curve points [{time (s), value}]: cleaned, anchored at the window's start and end, sampled per UTC day.
export function curvePoints(rows, windowStart, windowEnd) {
  const start = parseBound(windowStart)
  const end = parseBound(windowEnd)
  const bySecond = new Map()
  for (const row of Array.isArray(rows) ? rows : []) {
    if (!Array.isArray(row) || row.length < 2) continue
    const [time, raw] = row
    if (time === null || time === undefined || raw === null || raw === undefined || raw === '') continue
    const ms = Number(time)
    const value = Number(raw)
    if (!Number.isFinite(ms) || !Number.isFinite(value) || ms <= 0) continue
    if ((Number.isFinite(start) && ms < start) || (Number.isFinite(end) && ms > end)) continue
    const second = Math.floor(ms / 1000)
    bySecond.delete(second)
    bySecond.set(second, value)
  }
  const points = [...bySecond].sort((a, b) => a[0] - b[0]).map(([time, value]) => ({ time, value }))
  if (points.length === 0) return []
  const startSecond = Math.floor(start / 1000)
  if (Number.isFinite(start)) {
    if (startSecond < points[0].time) points.unshift({ time: startSecond, value: 0 })
  } else {
    points.unshift({ time: points[0].time - 1, value: 0 })
  }
  const endSecond = Math.floor(end / 1000)
  if (Number.isFinite(end) && endSecond > points.at(-1).time) points.push({ time: endSecond, value: points.at(-1).value })
  return sampleByDay(points)
}

function sampleByDay(points) {
  const first = points[0]
  const last = points.at(-1)
  const sampled = [first]
  let index = 0
  for (let midnight = (Math.floor(first.time / DAY_S) + 1) * DAY_S; midnight < last.time; midnight += DAY_S) {
    while (index + 1 < points.length && points[index + 1].time <= midnight) index += 1
    sampled.push({ time: midnight, value: points[index].value })
  }
  if (last.time > first.time) sampled.push(last)
  return sampled
}

export function signedUsd(value) {
  const number = amountValue(value)
  if (number === null) return '—'
  const sign = number < 0 ? '\u2212' : number > 0 ? '+' : ''
  return `${sign}$${formatNumber(Math.abs(number), 0, 2)}`
}

export function axisUsd(value) {
  const sign = value < 0 ? '\u2212' : ''
  const size = Math.abs(value)
  if (size >= 1e8) return t(`${sign}$${(size / 1e8).toFixed(1)}亿`)
  if (size >= 1e4) return t(`${sign}$${(size / 1e4).toFixed(1)}万`)
  return `${sign}$${formatNumber(size, 0, 2)}`
}

// The alert form's check: an amount from 0 to 10^12 and at least one kind.
export function alertFormError(amountText, kinds) {
  const text = String(amountText ?? '').trim()
  const amount = Number(text)
  if (!text || !Number.isFinite(amount) || amount < 0 || amount > MAX_ALERT_AMOUNT) return '请填写有效的金额'
  if (!kinds.length) return '至少选择一种动作'
  return ''
}
