// The overview's sentiment: the daily history kept in local storage and the yesterday / last-week
// figures taken from it when the answer lacks them; the fear-and-greed loader's back-off after failures;
// the in-card scrolling rule.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createApp, h, nextTick, reactive } from 'vue'
import { i18nPlugin } from '../../../ui/i18n/index.js'
import { FEAR_HISTORY_KEY, fearDate, readFearHistory, recordFearSnapshot, sentimentHistory, withSnapshot } from '../../../ui/market/overview/sentiment.js'
import { cardFullyVisible } from '../../../ui/market/overview/cardScroll.js'

const NOW = new Date(2026, 4, 14, 10, 0).getTime()

describe('sentiment history', () => {
  it.each([
    ['today', 0, '2026-5-14'],
    ['yesterday', 1, '2026-5-13'],
    ['a week ago, across the month start', 14, '2026-4-30'],
  ])('dates are local and without leading zeros: %s', (_, back, text) => {
    expect(fearDate(NOW, back)).toBe(text)
  })

  it('replaces today\'s snapshot and keeps the last 10 days', () => {
    const history = Array.from({ length: 10 }, (_, i) => ({ d: fearDate(NOW, 10 - i), v: i, c: 'Fear' }))
    history.push({ d: fearDate(NOW), v: 1, c: 'Fear' })
    const next = withSnapshot(history, { value: 61, classification: 'Greed' }, NOW)
    expect(next).toHaveLength(10)
    expect(next.at(-1)).toEqual({ d: '2026-5-14', v: 61, c: 'Greed' })
    expect(next.filter((entry) => entry.d === '2026-5-14')).toHaveLength(1)
    expect(next[0].d).toBe(fearDate(NOW, 9))
  })

  const stored = [
    { d: fearDate(NOW, 1), v: 40, c: 'Fear' },
    { d: fearDate(NOW, 7), v: 72, c: 'Greed' },
  ]
  it.each([
    ['the answer wins when it has both', { yesterday: { value: 30, classification: 'Fear' }, last_week: { value: 20, classification: 'Extreme Fear' } }, stored, 30, 20],
    ['stored days fill the gaps', { value: 50 }, stored, 40, 72],
    ['a missing day stays missing', { value: 50, last_week: { value: 20 } }, [], null, 20],
    ['nothing anywhere', { value: 50 }, [{ d: fearDate(NOW, 2), v: 1, c: '' }], null, null],
    ['a yesterday of 0 still counts', { yesterday: { value: 0, classification: 'Extreme Fear' } }, stored, 0, 72],
  ])('%s', (_, answer, history, yesterday, lastWeek) => {
    const out = sentimentHistory(answer, history, NOW)
    expect(out.yesterday?.value ?? null).toBe(yesterday)
    expect(out.lastWeek?.value ?? null).toBe(lastWeek)
  })

  it('stores a plain array and survives bad or failing storage', () => {
    const data = new Map()
    const storage = { getItem: (k) => data.get(k) ?? null, setItem: (k, v) => data.set(k, v) }
    recordFearSnapshot({ value: 44, classification: 'Fear' }, NOW, storage)
    expect(JSON.parse(data.get(FEAR_HISTORY_KEY))).toEqual([{ d: '2026-5-14', v: 44, c: 'Fear' }])
    data.set(FEAR_HISTORY_KEY, '{not json')
    expect(readFearHistory(storage)).toEqual([])
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    const full = { getItem: () => null, setItem: () => { throw new Error('quota') } }
    expect(recordFearSnapshot({ value: 1 }, NOW, full)).toHaveLength(1)
    expect(warn.mock.calls[0][0]).toBe('[Home] 情绪快照')
    warn.mockRestore()
  })

  it.each([
    ['fully visible under the top bar', { top: 70, bottom: 700, height: 630 }, true],
    ['top hidden under the top bar', { top: 50, bottom: 700, height: 650 }, false],
    ['bottom below the window', { top: 100, bottom: 801, height: 701 }, false],
    ['not laid out', { top: 0, bottom: 0, height: 0 }, false],
  ])('in-card scrolling: %s', (_, rect, expected) => {
    expect(cardFullyVisible(rect, 60, 800)).toBe(expected)
  })
})

const fearCalls = vi.hoisted(() => ({ count: 0, fail: true }))
vi.mock('../../../ui/market-data/publicViewCache.js', () => ({
  readPublicView: () => null,
  fetchPublicView: async (path) => {
    if (path !== '/fear-greed') return { items: [] }
    fearCalls.count += 1
    if (fearCalls.fail) throw new Error('down')
    return { value: 52, classification: 'Neutral' }
  },
}))
const watched = vi.hoisted(() => [])
vi.mock('../../../ui/core/serviceClient.js', () => ({
  serviceRequest: async (path, options) => {
    watched.push([path, options])
    return {}
  },
}))
const { default: MarketOverview } = await import('../../../ui/market/overview/MarketOverview.vue')

describe('fear-and-greed loader back-off', () => {
  let app
  let host
  beforeEach(() => {
    vi.useFakeTimers({ now: NOW })
    fearCalls.count = 0
    fearCalls.fail = true
    localStorage.clear()
  })
  afterEach(() => {
    app?.unmount()
    host?.remove()
    vi.useRealTimers()
  })

  let props
  async function mountOverview() {
    props = reactive({ active: true, symbol: 'BTCUSDT' })
    host = document.createElement('div')
    document.body.appendChild(host)
    let exposed
    app = createApp({ render: () => h(MarketOverview, { ...props, ref: (el) => (exposed = el) }) }).use(i18nPlugin)
    app.mount(host)
    await vi.advanceTimersByTimeAsync(0)
    return exposed
  }

  it('waits 10 s, 20 s, 40 s … between automatic loads and stops after 5 failures until forced', async () => {
    const overview = await mountOverview()
    expect(fearCalls.count).toBe(1)
    const attemptsAt = []
    const seconds = [...Array.from({ length: 160 }, (_, i) => i + 1), 200, 310, 400]
    let clock = 0
    for (const second of seconds) {
      await vi.advanceTimersByTimeAsync((second - clock) * 1_000)
      clock = second
      const before = fearCalls.count
      overview.refreshAll()
      await vi.advanceTimersByTimeAsync(0)
      if (fearCalls.count > before) attemptsAt.push(second)
    }
    // After the fifth failure (at 150 s) only a forced load tries again.
    expect(attemptsAt).toEqual([10, 30, 70, 150])
    expect(host.textContent).toContain('暂时无法更新')
    fearCalls.fail = false
    overview.refreshAll(true)
    await vi.advanceTimersByTimeAsync(0)
    await nextTick()
    expect(fearCalls.count).toBe(6)
    expect(host.textContent).toContain('中性')
    expect(JSON.parse(localStorage.getItem(FEAR_HISTORY_KEY))).toEqual([{ d: '2026-5-14', v: 52, c: 'Neutral' }])
  }, 20_000)

  it('a new data symbol asks the service to watch it, signed in, with an empty body', async () => {
    await mountOverview()
    props.symbol = 'DOGEUSDT'
    await vi.advanceTimersByTimeAsync(0)
    expect(watched.at(-1)).toEqual(['/market/universe/watch?symbol=DOGEUSDT', { method: 'POST', auth: true }])
  })
})
