// The home broadcast card: it advances every 12 s only while the home tab and the page are visible, the
// featured item is on screen and nobody interacts; presses, leaving it and page scrolls hold it for 12 s;
// activation rebuilds and refreshes.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createApp, h, nextTick, reactive } from 'vue'
import { i18nPlugin } from '../../../ui/i18n/index.js'

const NOW = Date.parse('2026-05-14T06:00:00Z')
const loads = vi.hoisted(() => ({ insights: 0, news: 0 }))
vi.mock('../../../ui/smart-money/smartMoneyClient.js', () => ({
  SUBSCRIPTIONS_EVENT: 'ombrix:smart-subscriptions',
  cachedHomeInsights: () => null,
  loadHomeInsights: async () => {
    loads.insights += 1
    return null
  },
}))
vi.mock('../../../ui/market-data/publicViewCache.js', () => ({
  readPublicView: () => null,
  fetchPublicView: async (path) => {
    if (!path.includes('kind=crypto')) return { items: [] }
    loads.news += 1
    const story = (id, minutes) => ({ id, title: `快讯 ${id}`, summary: '摘要', source: '律动', topic: 'project', published_ms: Date.now() - minutes * 60_000, url: `https://n.example/${id}` })
    return { items: [story('a', 5), story('b', 30), story('c', 60)] }
  },
}))
const { default: HomeBroadcast } = await import('../../../ui/market/broadcast/HomeBroadcast.vue')

describe('HomeBroadcast rotation', () => {
  let app
  let host
  let props
  const heading = () => host.querySelector('.feature .heading')?.textContent
  beforeEach(async () => {
    vi.useFakeTimers({ now: NOW })
    loads.insights = 0
    loads.news = 0
    props = reactive({ active: true })
    host = document.createElement('div')
    document.body.appendChild(host)
    app = createApp({ render: () => h(HomeBroadcast, props) }).use(i18nPlugin)
    app.mount(host)
    await vi.advanceTimersByTimeAsync(0)
  })
  afterEach(() => {
    app.unmount()
    host.remove()
    vi.useRealTimers()
    vi.unstubAllGlobals()
  })

  it('advances 12 s after the previous rotation while nothing holds it', async () => {
    expect(heading()).toBe('快讯 a')
    await vi.advanceTimersByTimeAsync(12_000)
    expect(heading()).toBe('快讯 b')
    await vi.advanceTimersByTimeAsync(12_000)
    expect(heading()).toBe('快讯 c')
  })

  it.each([
    ['the user prefers reduced motion', () => {
      vi.stubGlobal('matchMedia', (q) => ({ matches: q.includes('reduce') }))
    }],
    ['the featured item sits in the last 70 px of the window', () => {
      vi.stubGlobal('innerHeight', 60)
    }],
    ['another dialog is open on the page', () => {
      const layer = document.createElement('div')
      layer.setAttribute('role', 'dialog')
      layer.textContent = 'x'
      document.body.appendChild(layer)
      return () => layer.remove()
    }],
  ])('holds while %s', async (_, arrange) => {
    const undo = arrange()
    await vi.advanceTimersByTimeAsync(40_000)
    expect(heading()).toBe('快讯 a')
    undo?.()
  })

  it('a page scroll or a press on the card holds it for 12 s', async () => {
    await vi.advanceTimersByTimeAsync(8_000)
    window.dispatchEvent(new Event('scroll'))
    await vi.advanceTimersByTimeAsync(11_000)
    expect(heading()).toBe('快讯 a')
    host.querySelector('.broadcast').dispatchEvent(new Event('pointerdown'))
    await vi.advanceTimersByTimeAsync(11_000)
    expect(heading()).toBe('快讯 a')
    await vi.advanceTimersByTimeAsync(1_000)
    expect(heading()).toBe('快讯 b')
  })

  it('stops while inactive and rebuilds and refreshes on activation', async () => {
    props.active = false
    await nextTick()
    await vi.advanceTimersByTimeAsync(60_000)
    expect(heading()).toBe('快讯 a')
    const before = loads.news
    props.active = true
    await vi.advanceTimersByTimeAsync(0)
    expect(loads.news).toBe(before + 1)
  })
})
