// The overview panel: only the answer for the symbol shown last is applied, a failure keeps the last
// record with its notice, and the macro card shows the next three calendar entries.
import { afterEach, describe, expect, it, vi } from 'vitest'
import { createApp, h, nextTick, reactive } from 'vue'
import { deferred } from '../../support/deferred.js'
import { i18nPlugin } from '../../../ui/i18n/index.js'

function mountComponent(component, initialProps) {
  const props = reactive({ ...initialProps })
  const host = document.createElement('div')
  document.body.appendChild(host)
  const app = createApp({ render: () => h(component, props) }).use(i18nPlugin)
  app.mount(host)
  return {
    host,
    async setProps(next) {
      Object.assign(props, next)
      await nextTick()
    },
    unmount() {
      app.unmount()
      host.remove()
    },
  }
}

const requests = []
vi.mock('../../../ui/market-data/tickers.js', async (importOriginal) => ({
  ...(await importOriginal()),
  loadTicker: (symbol) => {
    const pending = deferred()
    requests.push({ symbol, ...pending })
    return pending.promise
  },
}))
const H = 3_600_000
vi.mock('../../../ui/market-data/publicViewCache.js', () => ({
  readPublicView: () => null,
  fetchPublicView: async () => ({
    items: [
      { id: 'a', title: '美国CPI年率', status: 'scheduled', release_at: new Date(Date.now() + 2 * H).toISOString(), date: '2030-01-01', time: '21:30', date_cn: '1月1日 周二', forecast: '2.9%' },
      { id: 'b', title: '美国PPI月率', status: 'scheduled', release_at: new Date(Date.now() + 26 * H).toISOString(), date: '2030-01-02', time: '21:30', date_cn: '1月2日 周三' },
      { id: 'c', title: '美国失业率', status: 'scheduled', release_at: new Date(Date.now() + 50 * H).toISOString(), date: '2030-01-03', time: '21:30', date_cn: '1月3日 周四', forecast: '4.2%' },
      { id: 'd', title: '美联储利率决议（上限）', status: 'scheduled', release_at: new Date(Date.now() + 74 * H).toISOString(), date: '2030-01-04', time: '03:00', date_cn: '1月4日 周五' },
      { id: 'old', title: '旧数据', status: 'scheduled', release_at: new Date(Date.now() - 30 * H).toISOString(), date: '2029-12-30', time: '21:30' },
    ],
  }),
}))
vi.mock('../../../ui/market/OverviewChart.vue', () => ({ default: { render: () => null } }))

const { default: HomeAside } = await import('../../../ui/market/HomeAside.vue')

async function flush() {
  for (let i = 0; i < 4; i += 1) {
    await Promise.resolve()
    await nextTick()
  }
}

describe('overview panel', () => {
  let mounted
  afterEach(() => {
    mounted?.unmount()
    requests.length = 0
  })

  it('switching the symbol twice quickly shows only the answer for the last symbol', async () => {
    mounted = mountComponent(HomeAside, { symbol: 'BTCUSDT', active: true })
    await mounted.setProps({ symbol: 'ETHUSDT' })
    await mounted.setProps({ symbol: 'SOLUSDT' })
    expect(requests.map((request) => request.symbol)).toEqual(['BTCUSDT', 'ETHUSDT', 'SOLUSDT'])
    requests[2].resolve({ symbol: 'SOLUSDT', price: 150.5, changePct: 1, age_seconds: 0 })
    requests[1].resolve({ symbol: 'ETHUSDT', price: 3000, changePct: -1, age_seconds: 0 })
    await flush()
    expect(mounted.host.querySelector('[data-role=overview-price]').textContent).toBe('150.50')
    expect(mounted.host.querySelector('h2').textContent).toBe('SOL 概览')
  })

  it('a failed refresh keeps the last record and shows the notice; nothing is requested while inactive', async () => {
    mounted = mountComponent(HomeAside, { symbol: 'BTCUSDT', active: true })
    requests[0].resolve({ symbol: 'BTCUSDT', price: 64123.45, changePct: 2, high24h: 65000, quoteVolume: 2.5e9, age_seconds: 0 })
    await flush()
    await mounted.setProps({ active: false })
    expect(requests).toHaveLength(1)
    await mounted.setProps({ active: true })
    requests[1].reject(new Error('offline'))
    await flush()
    expect(mounted.host.querySelector('[data-role=overview-price]').textContent).toBe('64,123.5')
    expect(mounted.host.textContent).toContain('行情暂未更新，保留上次内容。')
    expect(mounted.host.textContent).toContain('25.00亿 USDT')
  })

  it('the macro card lists the next three entries', async () => {
    mounted = mountComponent(HomeAside, { symbol: 'BTCUSDT', active: true })
    await flush()
    const items = [...mounted.host.querySelectorAll('.macro-item')].map((item) => [...item.children].map((part) => part.textContent.trim()).join(' | '))
    expect(items).toEqual(['1月1日 周二 21:30 | 美国CPI年率 | 预期 2.9%', '1月2日 周三 21:30 | 美国PPI月率 | 待公布', '1月3日 周四 21:30 | 美国失业率 | 预期 4.2%'])
  })
})
