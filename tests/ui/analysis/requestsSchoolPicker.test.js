// The school picker's keyboard behaviour and the history detail built from a stored analysis.
import { afterEach, describe, expect, it } from 'vitest'
import { createApp, h, nextTick, reactive } from 'vue'
import SchoolPicker from '../../../ui/analysis/requests/SchoolPicker.vue'
import { SCHOOLS } from '../../../ui/analysis/requests/views.js'
import { buildHistoryDetail } from '../../../ui/analysis/history/historyDetail.js'

let mounted = null

function mountPicker(schools, value) {
  const state = reactive({ value, chosen: [] })
  const host = document.createElement('div')
  document.body.appendChild(host)
  const app = createApp({
    render: () =>
      h(SchoolPicker, {
        schools,
        modelValue: state.value,
        'onUpdate:modelValue': (next) => {
          state.chosen.push(next)
          state.value = next
        },
      }),
  })
  app.config.globalProperties.$t = (text) => text
  app.mount(host)
  mounted = { app, host }
  return { host, state }
}

afterEach(() => {
  mounted?.app.unmount()
  mounted?.host.remove()
  mounted = null
})

const key = (target, name) => target.dispatchEvent(new KeyboardEvent('keydown', { key: name, bubbles: true }))
const focusedName = () => document.activeElement?.textContent.replace('✓', '').trim()

describe('school picker', () => {
  const schools = SCHOOLS.map((name) => ({ name, available: name !== '道氏' && name !== '江恩' }))

  it('opens on arrow down at the current school, wraps, skips unavailable schools and chooses with Enter', async () => {
    const { host, state } = mountPicker(schools, '波浪理论')
    const button = host.querySelector('button')
    key(button, 'ArrowDown')
    await nextTick()
    await nextTick()
    const list = document.querySelector('[role="listbox"]')
    expect(list).not.toBeNull()
    expect(focusedName()).toBe('波浪理论')
    key(list, 'ArrowDown')
    await nextTick()
    expect(focusedName()).toBe('ICT/SMC')
    key(list, 'ArrowDown')
    key(list, 'ArrowDown')
    await nextTick()
    expect(focusedName()).toBe('缠论')
    key(list, 'End')
    await nextTick()
    expect(focusedName()).toBe('波浪理论')
    key(list, 'Home')
    await nextTick()
    document.activeElement.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }))
    await nextTick()
    expect(state.chosen).toEqual(['ICT/SMC'])
    expect(document.querySelector('[role="listbox"]')).toBeNull()
    expect(document.activeElement).toBe(button)
  })

  it('an unavailable school cannot be chosen; Escape closes and returns focus', async () => {
    const { host, state } = mountPicker(schools, 'ICT/SMC')
    const button = host.querySelector('button')
    button.click()
    await nextTick()
    await nextTick()
    const dow = [...document.querySelectorAll('[role="option"]')].find((o) => o.textContent.includes('道氏'))
    expect(dow.getAttribute('aria-disabled')).toBe('true')
    dow.click()
    await nextTick()
    expect(state.chosen).toEqual([])
    key(document.querySelector('[role="listbox"]'), 'Escape')
    await nextTick()
    expect(document.querySelector('[role="listbox"]')).toBeNull()
    expect(document.activeElement).toBe(button)
  })
})

describe('history detail', () => {
  const entry = { id: 'h-1', symbol: 'BTCUSDT', school: 'ICT/SMC', timeframe: '1h', reference_price: 90, proposal_reference_price: 95 }
  const answer = {
    snapshot: {
      packet: { school: 'ICT/SMC', timeframe: '4h', reference_price: 100 },
      analysis: { summary: 'BOS 向上', execution_plan: { scenarios: [{ label: '回踩挂多' }] } },
    },
    messages: [{ role: 'user', text: 'service copy' }],
  }

  it('merges the snapshot, rewritten with the entry school, and prefers the in-memory thread', () => {
    const detail = buildHistoryDetail(entry, answer, [{ role: 'user', text: 'memory copy' }])
    expect(detail.summary).toBe('顺势破位（BOS） 向上')
    expect(detail.execution_plan.scenarios[0].label).toBe('回踩做多')
    expect(detail.messages).toEqual([{ role: 'user', text: 'memory copy' }])
    expect(detail.reference_price).toBe(100)
    expect(detail.answerReferencePrice).toBe(100)
    expect(detail.timeframe).toBe('4h')
    expect(detail.id).toBe('h-1')
  })

  it('falls back to the entry when the snapshot lacks prices and to the service messages', () => {
    const detail = buildHistoryDetail(entry, { snapshot: { packet: {}, analysis: {} }, messages: answer.messages }, [])
    expect(detail.messages).toEqual(answer.messages)
    expect(detail.reference_price).toBe(90)
    expect(detail.answerReferencePrice).toBe(95)
    expect(detail.timeframe).toBe('1h')
  })
})
