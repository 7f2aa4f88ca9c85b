// The decisions the plan cards make themselves: how an entry is described relative to the price at
// analysis time, whether a plan's targets pay for its risk (after costs), which branch of a current
// plan is shown, and when an execution plan has expired.
// i18n-ignore: direction values and labels below are the service's and the cards' source strings
import { isJointSchool } from '../overlays/planItems.js'

// i18n-ignore: direction values of the service
export const LONG = '做多'
// i18n-ignore: direction values of the service
export const SHORT = '做空'
export const NO_TRADE = 'NO_TRADE'
export const COST_RATE = 0.0014
const SAME_PRICE_TOLERANCE = 1e-9
export const MAX_TIMER_MS = 2147483647

export function positive(value) {
  if (value === null || value === undefined || value === '') return null
  const number = Number(value)
  return Number.isFinite(number) && number > 0 ? number : null
}

export function planSide(plan) {
  if (plan?.side === 'long' || plan?.side === 'short') return plan.side
  if (plan?.direction === LONG) return 'long'
  if (plan?.direction === SHORT) return 'short'
  return null
}

export function isTradeDirection(direction) {
  return direction === LONG || direction === SHORT
}

// Joint-timeframe schools name their entry by how it is executed.
const EXECUTION_STYLES = {
  retest_close: { long: '回踩确认后做多', short: '反弹确认后做空', trigger: '回试观察位（确认后另核入场价）', pending: true },
  advance_limit: { long: '回踩做多', short: '反弹做空', trigger: '计划入场参考', pending: true },
  breakout_close: { long: '等待突破做多', short: '等待跌破做空', trigger: '收盘确认参考', pending: true },
  current_market: { long: '现价做多', short: '现价做空', trigger: '允许现价参考', pending: false },
}

function entryOf(plan, reference) {
  const entry = positive(plan.entry)
  if (entry !== null) return { entry }
  if (!Array.isArray(plan.entry_zone)) return { entry: null }
  const zone = plan.entry_zone.map(positive)
  if (!zone.length || zone.some((price) => price === null)) return { entry: null }
  const low = Math.min(...zone)
  const high = Math.max(...zone)
  if (reference !== null && reference >= low && reference <= high) return { entry: null }
  return { entry: (zone[0] + zone[zone.length - 1]) / 2 }
}

// {label, trigger, pending} or null. `school` only for execution plans and the older plan block.
export function entryStyle(plan, referencePrice, school = null) {
  if (!plan || plan.direction === NO_TRADE) return null
  const side = planSide(plan)
  if (!side) return null
  const fallback = { label: side === 'long' ? LONG : SHORT, trigger: '条件触发参考', pending: null }
  if (school && isJointSchool(school) && plan.execution_type) {
    const style = EXECUTION_STYLES[plan.execution_type]
    if (style) {
      const label = style[side]
      return { label, trigger: style.trigger, pending: style.pending ? label : null }
    }
  }
  const reference = positive(referencePrice)
  const { entry } = entryOf(plan, reference)
  if (entry === null) return fallback
  const atMarket =
    plan.current_price_reference ||
    (reference !== null && Math.abs(entry - reference) <= Math.max(entry, reference) * SAME_PRICE_TOLERANCE)
  if (atMarket) return { label: side === 'long' ? '现价做多' : '现价做空', trigger: '现价入场参考', pending: null }
  if (reference === null) return fallback
  let label
  if (side === 'long') label = entry > reference ? '突破追多' : '回踩做多'
  else label = entry < reference ? '跌破追空' : '反弹做空'
  return { label, trigger: `${label}触发`, pending: `等待${label}` }
}

// The net reward over the net risk of the best target, or null when the plan cannot be checked.
export function netRewardRatio(plan) {
  if (!plan || !isTradeDirection(plan.direction)) return null
  const entry = positive(plan.entry)
  const stop = positive(plan.stop_loss)
  const tp1 = positive(plan.tp1)
  if (entry === null || stop === null || tp1 === null) return null
  const t = plan.direction === LONG ? 1 : -1
  const cost = entry * COST_RATE
  const risk = t * (entry - stop)
  if (risk <= 0 || t * (tp1 - entry) <= cost) return 0
  const targets = [tp1, positive(plan.tp2)].filter((tp) => tp !== null)
  return Math.max(...targets.map((tp) => (t * (tp - entry) - cost) / (risk + cost)))
}

// True when the plan's targets pay for its risk after estimated costs.
export function isEconomic(plan) {
  const ratio = netRewardRatio(plan)
  return ratio !== null && ratio >= 1
}

export const UNECONOMIC_REASON = '已提供目标的净收益小于止损风险，保留结构观察，等待更合适的交易位置'

// A plan with an entry that fails the check is shown as a structure observation.
export function economicForm(plan) {
  if (!plan || positive(plan.entry) === null || isEconomic(plan)) return plan
  return {
    ...plan,
    direction: NO_TRADE,
    status: 'observation',
    quality: 'uneconomic',
    label: plan.direction === SHORT ? '做空结构观察' : '做多结构观察',
    watch_level: plan.watch_level ?? plan.entry,
    blocked_reason: UNECONOMIC_REASON,
    scenario_role: '结构观察',
  }
}

// The branch shown for each side of a current plan, and the preferred side.
export function effectiveBranches(currentPlan) {
  const branches = currentPlan?.branches ?? {}
  const supplemental = currentPlan?.supplemental_branches ?? {}
  const out = {}
  for (const side of ['long', 'short']) {
    const branch = branches[side]
    const extra = supplemental[side]
    if (!branch && !extra) continue
    if (branch && isEconomic(branch)) out[side] = branch
    else if (extra && isEconomic(extra)) out[side] = extra
    else if (branch?.source_structure_id) out[side] = economicForm(branch)
    else out[side] = economicForm(extra ?? branch)
  }
  const preferred = currentPlan?.preferred_side
  const preferredSide = out[preferred] && out[preferred].direction !== NO_TRADE ? preferred : null
  return { branches: out, preferredSide }
}

// ---- execution plans -------------------------------------------------------------------------

export function expiryTime(plan) {
  const at = Date.parse(plan?.expires_at ?? '')
  return Number.isFinite(at) ? at : null
}

export function hasExpired(plan, now = Date.now()) {
  const at = expiryTime(plan)
  return plan?.expiry_scope === 'entry' && at !== null && now >= at
}

// Milliseconds until the expiry should be looked at again, or null when it never changes.
export function expiryDelay(plan, now = Date.now()) {
  const at = expiryTime(plan)
  if (plan?.expiry_scope !== 'entry' || at === null || now >= at) return null
  return Math.min(MAX_TIMER_MS, at + 1 - now)
}

function scenarioPlan(scenario) {
  return { ...scenario, direction: scenario.side === 'short' ? SHORT : LONG, stop_loss: scenario.stop }
}

export function scenarioStyle(scenario, referencePrice, school) {
  return entryStyle(scenarioPlan(scenario), referencePrice, school)
}

export const EXPIRED_ACTION = '等待条件已到期'

export function currentAction(plan, { referencePrice, school, now = Date.now() } = {}) {
  if (!plan) return ''
  if (hasExpired(plan, now)) return EXPIRED_ACTION
  if (plan.action !== 'wait' || plan.execution_blocked) return plan.action_label ?? ''
  const scenarios = Array.isArray(plan.scenarios) ? plan.scenarios : []
  const chosen = scenarios.find((s) => s?.side === plan.preferred_side) ?? scenarios.find((s) => s?.preferred)
  const pending = chosen ? scenarioStyle(chosen, referencePrice, school)?.pending : null
  return pending ?? plan.action_label ?? ''
}

// Preferred scenarios first, the rest in their order.
export function orderedScenarios(plan) {
  const scenarios = Array.isArray(plan?.scenarios) ? plan.scenarios.filter((s) => s && typeof s === 'object') : []
  return [...scenarios.filter((s) => s.preferred), ...scenarios.filter((s) => !s.preferred)]
}

// ---- labels ----------------------------------------------------------------------------------

const TIMEFRAME_LABELS = { '5m': '5分钟', '15m': '15分钟', '1h': '1小时', '4h': '4小时', '1d': '日线' }

export function timeframeLabel(timeframe) {
  return TIMEFRAME_LABELS[timeframe] ?? String(timeframe ?? '')
}
