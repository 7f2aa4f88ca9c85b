// The map component's states against a scripted service: a drawn grid, the stored view shown while the
// request runs, a served range other than the asked one, and a damaged view that leaves no map behind.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createApp, h, nextTick } from 'vue'
import { deferred } from '../../support/deferred.js'
import { makeView } from './liquidationFixtures.js'

const answers = new Map() // "source:symbol:window" -> () => answer (or a promise)
const serviceRequest = vi.fn(async (path) => {
  if (path.startsWith('/market/liquidation/map?')) {
    const query = new URLSearchParams(path.split('?')[1])
    const answer = answers.get(`${query.get('source')}:${query.get('symbol')}:${query.get('window')}`)
    if (!answer) throw Object.assign(new Error('HTTP 404'), { status: 404 })
    return answer()
  }
  if (path.startsWith('/market/liquidation/catalog')) return { ready: 1, eligible: 1, items: [{ symbol: 'BTCUSDT', status: 'ready' }] }
  if (path === '/symbols') return { items: [{ symbol: 'BTCUSDT', baseAsset: 'BTC' }] }
  return {}
})
vi.mock('../../../ui/core/serviceClient.js', () => ({ serviceRequest: (...args) => serviceRequest(...args) }))

const { default: LiquidationMap } = await import('../../../ui/market/liquidation/LiquidationMap.vue')
const { resetMapViewStore, storeMapView } = await import('../../../ui/market/liquidation/mapViewStore.js')

const frames = []
let mounted = null

// A 2D context that accepts every call and setting.
function recordingContext() {
  return new Proxy(
    {},
    {
      get: (target, name) => (name in target ? target[name] : name === 'measureText' ? () => ({ width: 10 }) : () => {}),
      set: (target, name, value) => {
        target[name] = value
        return true
      },
    },
  )
}

beforeEach(() => {
  resetMapViewStore()
  delete globalThis.indexedDB
  answers.clear()
  serviceRequest.mockClear()
  globalThis.requestAnimationFrame = (callback) => frames.push(callback)
  globalThis.ImageData = class {
    constructor(data, width, height) {
      Object.assign(this, { data, width, height })
    }
  }
  HTMLCanvasElement.prototype.getContext = () => recordingContext()
})

afterEach(() => {
  mounted?.app.unmount()
  mounted?.host.remove()
  mounted = null
  frames.length = 0
})

async function settle() {
  for (let i = 0; i < 6; i += 1) {
    await new Promise((resolve) => setTimeout(resolve, 0))
    while (frames.length) frames.shift()()
    await nextTick()
  }
}

function mount(props = {}) {
  const host = document.createElement('div')
  document.body.append(host)
  const app = createApp({ render: () => h(LiquidationMap, { modelValue: 'BTCUSDT', active: true, ...props }) })
  app.config.globalProperties.$t = (text) => text
  app.mount(host)
  mounted = { app, host }
  return host
}

const view = (extra) => makeView({ cols: 6, rows: 5, ...extra })
const text = (host) => host.textContent
const button = (host, label) => [...host.querySelectorAll('button')].find((b) => b.textContent.trim() === label)

describe('LiquidationMap', () => {
  it('draws the view of the selection with its legend amount and zones', async () => {
    answers.set('binance:BTCUSDT:24h', () => view({ clusters: { upper: { from: 101, to: 104, distance_pct: 2.5, strength: 0.6, estimated_notional_usdt: 120000 } } }))
    const host = mount()
    await settle()
    expect(text(host)).toContain('单格最高')
    expect(text(host)).toContain('+2.50%')
    expect(text(host)).not.toContain('切换中')
    expect(serviceRequest.mock.calls.some(([path]) => path === '/market/liquidation/demand')).toBe(true)
  })

  it('shows the stored view at once while the service answers, then takes the answer', async () => {
    const stored = view({ asof_ms: 1, view_revision: 'aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa' })
    await storeMapView(stored, Date.now())
    const pending = deferred()
    answers.set('binance:BTCUSDT:24h', () => pending.promise)
    const host = mount()
    await settle()
    expect(text(host)).toContain('上次快照 · 正在更新')
    expect(text(host)).toContain('单格最高')
    const path = serviceRequest.mock.calls.find(([p]) => p.startsWith('/market/liquidation/map?'))[0]
    expect(path).toContain('version=aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa')
    pending.resolve(view({ asof_ms: 2 }))
    await settle()
    expect(text(host)).not.toContain('上次快照')
  })

  it('a shorter served range selects that range and disables the missing one', async () => {
    answers.set('binance:BTCUSDT:24h', () => view())
    answers.set('binance:BTCUSDT:7d', () => view({ window: '3d', requested_window: '7d', available_windows: ['6h', '24h', '3d'] }))
    const host = mount()
    await settle()
    button(host, '7天').click()
    await settle()
    expect(button(host, '3天').getAttribute('aria-pressed')).toBe('true')
    expect(button(host, '7天').disabled).toBe(true)
    expect(button(host, '7天').title).toBe('该范围历史不足')
  })

  it('a damaged view shows the error and no map, not the grid of the previous selection', async () => {
    answers.set('binance:BTCUSDT:24h', () => view())
    answers.set('binance:BTCUSDT:6h', () => ({ ...view({ window: '6h' }), heat_u8: view().heat_u8.slice(1) }))
    const host = mount()
    await settle()
    button(host, '6小时').click()
    await settle()
    const alert = host.querySelector('[role=alert]')
    expect(alert.textContent).toContain('清算图数据不完整，请重试')
    expect(text(host)).not.toContain('单格最高')
    expect(text(host)).not.toContain('切换中')
    expect(host.querySelector('canvas').getAttribute('tabindex')).toBe('-1')
  })
})
