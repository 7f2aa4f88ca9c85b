import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createApp, h, nextTick, reactive } from 'vue'
import { i18nPlugin } from '../../../ui/i18n/index.js'
import PlanCards from '../../../ui/analysis/plan/PlanCards.vue'

function mount(props) {
  const state = reactive({ symbol: 'BTCUSDT', ...props })
  const host = document.createElement('div')
  document.body.appendChild(host)
  const events = []
  const app = createApp({
    render: () => h(PlanCards, { ...state, onReanalyze: () => events.push('reanalyze'), onSelectSide: (side) => events.push(side) }),
  })
  app.use(i18nPlugin).mount(host)
  return { host, state, events, unmount: () => (app.unmount(), host.remove()) }
}

const NOW = Date.parse('2026-03-05T05:59:58Z')
let mounted = null

beforeEach(() => {
  vi.useFakeTimers()
  vi.setSystemTime(NOW)
})
afterEach(() => {
  mounted?.unmount()
  mounted = null
  vi.useRealTimers()
})

const executionPlan = {
  bias: '看多',
  action: 'wait',
  action_label: '等待结构确认',
  preferred_side: 'long',
  expires_at: '2026-03-05T06:00:00Z',
  expiry_scope: 'entry',
  scenarios: [
    { id: 'a', side: 'long', preferred: true, execution_type: 'retest_close', entry: 64123.45, stop: 63000, stop_distance: 1123.4499999999971, targets: [{ price: 66000, rr: 1.6 }] },
    { id: 'b', side: 'short', execution_type: 'advance_limit', entry: 66500, stop: 67200, targets: [{ price: 64000 }] },
  ],
}

function record(analysis, extra = {}) {
  return { symbol: 'BTCUSDT', school: 'ICT/SMC', timeframe: '1h', referencePrice: 64500, busy: false, selectedSide: 'long', analysis, packet: { school: 'ICT/SMC' }, ...extra }
}

describe('execution plan card', () => {
  it('shows prices in the symbol format and expires by itself when its time passes', async () => {
    mounted = mount({ analysis: record({ execution_plan: executionPlan }) })
    await nextTick()
    const text = () => mounted.host.textContent
    expect(text()).toContain('64,123.5')
    expect(text()).toContain('63,000.0')
    expect(text()).toContain('止损距离约 1,123.4')
    expect(mounted.host.querySelector('[data-testid="plan-action"]').textContent.trim()).toBe('回踩确认后做多')
    expect(text()).not.toContain('重新解盘')
    vi.advanceTimersByTime(2001)
    await nextTick()
    expect(mounted.host.querySelector('[data-testid="plan-action"]').textContent.trim()).toBe('等待条件已到期')
    expect(text()).toContain('（已到期）')
    mounted.host.querySelector('button.btn').click()
    expect(mounted.events).toEqual(['reanalyze'])
  })

  it('compact cards show the preferred scenario and toggle the alternatives', async () => {
    mounted = mount({ analysis: record({ execution_plan: executionPlan }) })
    await nextTick()
    expect(mounted.host.querySelectorAll('.scenario')).toHaveLength(1)
    const toggle = [...mounted.host.querySelectorAll('button')].find((b) => b.textContent.includes('查看备选方案'))
    toggle.click()
    await nextTick()
    expect(mounted.host.querySelectorAll('.scenario')).toHaveLength(2)
  })

  it('no re-analyse button while the view is busy', async () => {
    mounted = mount({ analysis: record({ execution_plan: executionPlan }, { busy: true }) })
    vi.advanceTimersByTime(5000)
    await nextTick()
    expect(mounted.host.textContent).toContain('等待条件已到期')
    expect(mounted.host.querySelector('button.btn')).toBeNull()
  })
})

describe('per-side plan cards', () => {
  const plans = {
    long: { label: '多头方案', direction: '做多', entry: 100, stop_loss: 98, tp1: 102, trigger: '站稳后做多' },
    short: { label: '空头方案', direction: '做空', entry: 110, stop_loss: 112, tp1: 104, tp2: 100, rr1: 2.5, trigger: '反弹受阻' },
  }

  it('an uneconomic plan shows as a structure observation, an economic one keeps its rows', async () => {
    mounted = mount({ analysis: record({ plans }, { symbol: 'XYZUSDT', referencePrice: 105 }), symbol: 'XYZUSDT' })
    await nextTick()
    const [longCard, shortCard] = mounted.host.querySelectorAll('.side-plan')
    expect(longCard.textContent).toContain('做多结构观察')
    expect(longCard.textContent).toContain('等待机会')
    expect(longCard.textContent).toContain('观察价位 100.000')
    expect(shortCard.textContent).toContain('反弹做空 · 条件方案')
    expect(shortCard.textContent).toContain('104.000')
    expect(shortCard.textContent).toContain('RR 2.5')
  })

  it('the side tabs ask the workspace to show a side on the chart', async () => {
    mounted = mount({ analysis: record({ plans }) })
    await nextTick()
    const tabs = mounted.host.querySelectorAll('[role="tab"]')
    expect(tabs[0].getAttribute('aria-selected')).toBe('true')
    tabs[1].click()
    expect(mounted.events).toEqual(['short'])
  })

  it('a report text takes the place of the plan cards, but not of the execution card', async () => {
    mounted = mount({ analysis: record({ plans, execution_plan: executionPlan, presentation: { report: 'x' } }) })
    await nextTick()
    expect(mounted.host.querySelectorAll('.side-plan')).toHaveLength(0)
    expect(mounted.host.querySelectorAll('.execution')).toHaveLength(1)
  })
})
