import { describe, expect, it } from 'vitest'
import {
  EXPIRED_ACTION,
  MAX_TIMER_MS,
  UNECONOMIC_REASON,
  currentAction,
  economicForm,
  effectiveBranches,
  entryStyle,
  expiryDelay,
  hasExpired,
  isEconomic,
  netRewardRatio,
  orderedScenarios,
} from '../../../ui/analysis/plan/planRules.js'

const long = (fields) => ({ direction: '做多', entry: 100, stop_loss: 98, tp1: 102, ...fields })
const short = (fields) => ({ direction: '做空', entry: 100, stop_loss: 102, tp1: 98, ...fields })

describe('economic check', () => {
  it.each([
    ['long 100/98/102: 1.86 ÷ 2.14 < 1', long(), false, 1.86 / 2.14],
    ['long with tp2 104: 3.86 ÷ 2.14 ≥ 1', long({ tp2: 104 }), true, 3.86 / 2.14],
    ['short mirrored with tp2 96', short({ tp2: 96 }), true, 3.86 / 2.14],
    ['short with the stop below the entry', short({ stop_loss: 99 }), false, 0],
    ['long whose first target does not cover the cost', long({ tp1: 100.1, tp2: 120 }), false, 0],
    ['a ratio of exactly 1 passes', long({ stop_loss: 99, tp1: 101.28 }), true, null],
  ])('%s', (_, plan, economic, ratio) => {
    expect(isEconomic(plan)).toBe(economic)
    if (ratio !== null) expect(netRewardRatio(plan)).toBeCloseTo(ratio, 10)
  })

  it.each([
    ['no direction', { entry: 100, stop_loss: 98, tp1: 110 }],
    ['a string entry of zero', long({ entry: '0' })],
    ['an empty stop', long({ stop_loss: '' })],
  ])('cannot be checked with %s', (_, plan) => {
    expect(netRewardRatio(plan)).toBeNull()
    expect(isEconomic(plan)).toBe(false)
  })

  it('an uneconomic plan becomes a structure observation at its entry', () => {
    expect(economicForm(long({ label: 'x' }))).toMatchObject({
      direction: 'NO_TRADE',
      status: 'observation',
      quality: 'uneconomic',
      label: '做多结构观察',
      watch_level: 100,
      blocked_reason: UNECONOMIC_REASON,
      scenario_role: '结构观察',
    })
    expect(economicForm(short({ watch_level: 101 }))).toMatchObject({ label: '做空结构观察', watch_level: 101 })
    const noEntry = { direction: '做多', stop_loss: 1, tp1: 2 }
    expect(economicForm(noEntry)).toBe(noEntry)
    const fine = long({ tp2: 104 })
    expect(economicForm(fine)).toBe(fine)
  })
})

describe('entry style', () => {
  it.each([
    ['zone containing the reference: default', long({ entry: null, entry_zone: [99, 101] }), 100, { label: '做多', trigger: '条件触发参考', pending: null }],
    ['zone above the reference: chase', long({ entry: null, entry_zone: [99, 101] }), 95, { label: '突破追多', trigger: '突破追多触发', pending: '等待突破追多' }],
    ['long below the reference: pull-back', long({ entry: 90 }), 95, { label: '回踩做多', pending: '等待回踩做多' }],
    ['short below the reference: chase the breakdown', short({ entry: 90 }), 95, { label: '跌破追空' }],
    ['short above the reference: bounce', short({ entry: 99 }), 95, { label: '反弹做空' }],
    ['entry equal to the reference up to 1e-9', long({ entry: 100 * (1 + 5e-10) }), 100, { label: '现价做多', trigger: '现价入场参考', pending: null }],
    ['marked as current price', short({ current_price_reference: true }), 50, { label: '现价做空' }],
    ['no reference price', long({ entry: 90 }), null, { label: '做多', pending: null }],
    ['an invalid zone', long({ entry: null, entry_zone: [99, 0] }), 95, { label: '做多' }],
  ])('%s', (_, plan, reference, expected) => {
    expect(entryStyle(plan, reference)).toMatchObject(expected)
  })

  it.each([
    ['NO_TRADE', { direction: 'NO_TRADE', side: 'long' }],
    ['no side', { direction: '观望' }],
  ])('none for %s', (_, plan) => {
    expect(entryStyle(plan, 100)).toBeNull()
  })

  it.each([
    ['retest_close', 'long', '回踩确认后做多', '回试观察位（确认后另核入场价）', '回踩确认后做多'],
    ['advance_limit', 'short', '反弹做空', '计划入场参考', '反弹做空'],
    ['breakout_close', 'short', '等待跌破做空', '收盘确认参考', '等待跌破做空'],
    ['current_market', 'long', '现价做多', '允许现价参考', null],
  ])('joint schools name %s entries (%s)', (type, side, label, trigger, pending) => {
    const plan = { side, execution_type: type, entry: 90 }
    expect(entryStyle(plan, 100, 'ICT/SMC')).toEqual({ label, trigger, pending })
  })

  it('other schools and cards without a school ignore the execution type', () => {
    const plan = { side: 'long', execution_type: 'retest_close', entry: 90 }
    expect(entryStyle(plan, 100, '缠论').label).toBe('回踩做多')
    expect(entryStyle(plan, 100).label).toBe('回踩做多')
  })
})

describe('current plan branches', () => {
  const good = long({ tp2: 104, label: 'good' })
  const bad = long({ label: 'bad', source_structure_id: 's1' })
  it.each([
    ['the branch when it pays', { branches: { long: good } }, 'good', 'long'],
    ['else the supplemental branch when it pays', { branches: { long: long({ label: 'b' }) }, supplemental_branches: { long: good } }, 'good', 'long'],
    ['else the branch as an observation when it has its own structure', { branches: { long: bad }, supplemental_branches: { long: long({ label: 's' }) } }, '做多结构观察', null],
  ])('%s', (_, plan, label, preferred) => {
    const { branches, preferredSide } = effectiveBranches({ preferred_side: 'long', ...plan })
    expect(branches.long.label).toBe(label)
    expect(preferredSide).toBe(preferred)
  })

  it('uses the supplemental branch as the observation when the branch has no structure id', () => {
    const { branches } = effectiveBranches({
      branches: { long: long({ label: 'b' }) },
      supplemental_branches: { long: long({ label: 's', entry: 101 }) },
    })
    expect(branches.long).toMatchObject({ direction: 'NO_TRADE', watch_level: 101 })
  })
})

describe('execution plan', () => {
  const expiresAt = '2026-03-05T06:00:00Z'
  const at = Date.parse(expiresAt)
  const plan = {
    action: 'wait',
    action_label: '等待结构确认',
    preferred_side: 'long',
    expires_at: expiresAt,
    expiry_scope: 'entry',
    scenarios: [
      { id: 'b', side: 'short', execution_type: 'advance_limit', entry: 110 },
      { id: 'a', side: 'long', execution_type: 'retest_close', entry: 95, preferred: true },
    ],
  }

  it('expires from the second its time passes, and only for entry expiries', () => {
    expect(hasExpired(plan, at - 1)).toBe(false)
    expect(hasExpired(plan, at)).toBe(true)
    expect(hasExpired({ ...plan, expiry_scope: 'plan' }, at + 1000)).toBe(false)
    expect(expiryDelay(plan, at - 5000)).toBe(5001)
    expect(expiryDelay(plan, at - 10 * MAX_TIMER_MS)).toBe(MAX_TIMER_MS)
    expect(expiryDelay(plan, at)).toBeNull()
  })

  it.each([
    ['the preferred scenario\'s pending action', {}, 'ICT/SMC', at - 1, '回踩确认后做多'],
    ['the action label when the entry is at market', { scenarios: [{ side: 'long', execution_type: 'current_market' }] }, 'ICT/SMC', at - 1, '等待结构确认'],
    ['the action label when not waiting', { action: 'ready', action_label: '可执行' }, 'ICT/SMC', at - 1, '可执行'],
    ['the expiry text once expired', {}, 'ICT/SMC', at, EXPIRED_ACTION],
    ['other schools: the entry relative to the reference', {}, '缠论', at - 1, '等待回踩做多'],
  ])('current action: %s', (_, extra, school, now, expected) => {
    expect(currentAction({ ...plan, ...extra }, { referencePrice: 100, school, now })).toBe(expected)
  })

  it('lists preferred scenarios first, the rest in order', () => {
    expect(orderedScenarios(plan).map((s) => s.id)).toEqual(['a', 'b'])
  })
})
