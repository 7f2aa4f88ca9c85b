// Figures and times of the admin panels: counts with at most three decimals, Beijing times, the usage
// rows, the model-credit conversions and the labels of states, statuses and evidence kinds.
import { lookupTable, ownValue } from '../core/lookupTable.js'

const MISSING = '—'
const BEIJING = 'Asia/Shanghai'

const countFormatter = new Intl.NumberFormat('en-US', { maximumFractionDigits: 3 })
const beijingParts = new Intl.DateTimeFormat('en-US', {
  timeZone: BEIJING,
  year: 'numeric',
  month: '2-digit',
  day: '2-digit',
  hour: '2-digit',
  minute: '2-digit',
  second: '2-digit',
  hourCycle: 'h23',
})

function finite(value) {
  if (value === null || value === undefined || value === '' || typeof value === 'boolean') return NaN
  return Number(value)
}

export function formatCount(value) {
  const number = finite(value)
  return Number.isFinite(number) ? countFormatter.format(number) : MISSING
}

function timeParts(value) {
  const ms = typeof value === 'number' ? value : typeof value === 'string' && value ? Date.parse(value) : NaN
  if (!Number.isFinite(ms)) return null
  const parts = Object.create(null)
  for (const part of beijingParts.formatToParts(new Date(ms))) parts[part.type] = part.value
  return parts
}

// Month/day hours:minutes in Beijing time, "—" when missing.
export function beijingShortTime(value) {
  const p = timeParts(value)
  return p ? `${p.month}/${p.day} ${p.hour}:${p.minute}` : MISSING
}

// The full date and time in Beijing time, "暂无" when missing.
export function beijingFullTime(value) {
  const p = timeParts(value)
  return p ? `${p.year}-${p.month}-${p.day} ${p.hour}:${p.minute}:${p.second}` : '暂无'
}

function countOrZero(value) {
  const number = finite(value)
  return countFormatter.format(Number.isFinite(number) ? number : 0)
}

// The usage counters as rows of {label, value, unit}; missing counts read 0.
export function usageRows(usage) {
  const u = usage && typeof usage === 'object' ? usage : {}
  return [
    { label: '解盘 / 追问成功', value: `${countOrZero(u.analyze_success)} / ${countOrZero(u.ask_success)}`, unit: '次' },
    { label: 'AI完成 / 代码完成', value: `${countOrZero(u.ai_success)} / ${countOrZero(u.engine_free)}`, unit: '次' },
    { label: '缓存命中 / 失败', value: `${countOrZero(u.cache_hit)} / ${countOrZero(u.failed)}`, unit: '次' },
    { label: '模型尝试', value: countOrZero(u.model_attempts), unit: '次' },
    { label: '代理额度成本', value: `$${countOrZero(u.proxy_cost)}`, unit: '' },
  ]
}

const CREDIT_RULES = [
  { rule: '180元购300额度', yuanPerCredit: 0.6 },
  { rule: '78元购100额度', yuanPerCredit: 0.78 },
]

// The model credit cost in yuan under both purchase rules: [{rule, yuan}] with `yuan` formatted.
export function creditConversions(proxyCost) {
  const cost = finite(proxyCost)
  const credits = Number.isFinite(cost) ? cost : 0
  return CREDIT_RULES.map(({ rule, yuanPerCredit }) => ({ rule, yuan: formatCount(credits * yuanPerCredit) }))
}

export const HEALTH_LABELS = lookupTable({
  ready: '正常',
  partial: '部分可用',
  delayed: '延迟',
  stale: '已过期',
  unavailable: '暂不可用',
  unknown: '待确认',
})

export function healthLabel(state) {
  return ownValue(HEALTH_LABELS, state) ?? HEALTH_LABELS.unknown
}

export const IDENTITY_STATUSES = Object.freeze(['confirmed', 'reported', 'suspected', 'review', 'withdrawn'])

const STATUS_LABELS = lookupTable({
  confirmed: '身份已确认',
  reported: '公开标记',
  suspected: '疑似关联',
  review: '待核查',
  withdrawn: '已撤回',
})

export function identityStatusLabel(status) {
  return ownValue(STATUS_LABELS, status)
}

export const SOURCE_KINDS = Object.freeze(['self_disclosed', 'official', 'tracker', 'report', 'association'])

const SOURCE_KIND_LABELS = lookupTable({
  self_disclosed: '本人公开',
  official: '官方披露',
  tracker: '公开追踪服务',
  report: '公开报道',
  association: '关联证据',
})

export function sourceKindLabel(kind) {
  return ownValue(SOURCE_KIND_LABELS, kind) ?? String(kind ?? '')
}
