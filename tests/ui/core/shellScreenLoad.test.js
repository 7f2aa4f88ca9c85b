import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest'
import { createApp, defineComponent, h, nextTick } from 'vue'

vi.mock('../../../ui/core/session.js', async () => (await import('../../support/sessionStandIn.js')).sessionStandIn({ token: 'tok' }))
vi.mock('../../../ui/account/authRequests.js', async () => (await import('../../support/sessionStandIn.js')).authRequestsStandIn())
// Every screen module "exists"; each test decides how its loads go.
vi.mock('../../../ui/core/optionalModules.js', () => ({
  callOptional: vi.fn(async () => undefined),
  hasModule: () => true,
  loadModule: vi.fn(),
}))
// The home panel's canvas chart cannot lay out in a DOM without layout; this suite is about screen loads.
vi.mock('../../../ui/market/OverviewChart.vue', () => ({ default: { name: 'OverviewChart', render: () => null } }))
vi.mock('../../../ui/market-data/candleLoader.js', () => ({ prefetchCandles: vi.fn(async () => {}), loadCandles: vi.fn(async () => []) }))

const session = await import('../../../ui/core/session.js')
const { loadModule } = await import('../../../ui/core/optionalModules.js')
const { shell, screenComponents } = await import('../../../ui/core/shellState.js')
const { ensureScreen, SCREEN_MODULES } = await import('../../../ui/core/screens.js')
const { completeSignIn } = await import('../../../ui/core/sessionCheck.js')
const { i18nPlugin } = await import('../../../ui/i18n/index.js')
const App = (await import('../../../ui/core/App.vue')).default

const never = () => new Promise(() => {})
const offline = () => Promise.reject(new Error('offline'))
let mounts = 0
const Screen = defineComponent({
  setup() {
    mounts += 1
    return () => h('div', { class: 'loaded-screen' }, 'screen')
  },
})

// Loads of one module path follow the given outcomes in order; a module never asked for stays pending.
function loadsOf(path, ...outcomes) {
  const queue = [...outcomes]
  loadModule.mockImplementation((asked) => (asked === path && queue.length ? queue.shift()() : never()))
}

const callsFor = (path) => loadModule.mock.calls.filter(([asked]) => asked === path).length

beforeEach(() => {
  vi.useFakeTimers()
  vi.clearAllMocks()
  mounts = 0
  session.currentToken.mockReturnValue('tok')
})
afterEach(() => vi.useRealTimers())

describe('a screen whose load failed', () => {
  test('loads again on demand after the three attempts of a warm-up failed', async () => {
    const path = SCREEN_MODULES.smart
    loadsOf(path, offline, offline, offline, async () => ({ default: Screen }))
    const warmup = ensureScreen('smart')
    await vi.advanceTimersByTimeAsync(1800)
    await warmup
    expect(callsFor(path)).toBe(3)
    expect(shell.viewFailed.smart).toBe(true)

    const visit = ensureScreen('smart')
    // The new attempt shows the loading placeholder, not the earlier error.
    expect(shell.viewFailed.smart).toBe(false)
    await vi.advanceTimersByTimeAsync(0)
    await visit
    expect(callsFor(path)).toBe(4)
    expect(screenComponents.smart).toBe(Screen)
  })

  test('a load still running is shared, not started twice', async () => {
    const path = SCREEN_MODULES.mine
    loadsOf(path, never)
    ensureScreen('mine')
    ensureScreen('mine')
    await vi.advanceTimersByTimeAsync(0)
    expect(callsFor(path)).toBe(1)
  })
})

describe('sign-out forgets the signed-in screens', () => {
  let app
  let root
  const settle = async () => {
    for (let round = 0; round < 6; round += 1) {
      await vi.advanceTimersByTimeAsync(0)
      await nextTick()
    }
  }

  beforeEach(() => {
    history.replaceState(null, '', '/#/market')
    Object.assign(shell, { tab: 'home', signedIn: false, restoring: true, connectError: '', toast: '', backStack: [] })
    root = document.createElement('div')
    document.body.appendChild(root)
  })
  afterEach(() => {
    app?.unmount()
    root?.remove()
  })

  test('a screen that timed out before sign-out opens after the next sign-in', async () => {
    const path = SCREEN_MODULES.market
    loadsOf(path, never, async () => ({ default: Screen }))
    app = createApp(App).use(i18nPlugin)
    app.mount(root)
    await settle()
    await vi.advanceTimersByTimeAsync(12_000)
    await settle()
    expect(root.querySelector('[data-screen=market] .screen-error')).not.toBeNull()

    session.currentToken.mockReturnValue(null)
    window.dispatchEvent(new Event('ombrix:unauth'))
    await settle()
    expect(root.querySelector('.login-gate')).not.toBeNull()

    session.currentToken.mockReturnValue('tok')
    completeSignIn()
    await settle()
    shell.tab = 'market'
    await settle()
    expect(callsFor(path)).toBe(2)
    expect(root.querySelector('[data-screen=market] .screen-error')).toBeNull()
    expect(root.querySelector('[data-screen=market] .loaded-screen')).not.toBeNull()
    expect(mounts).toBe(1)
  })
})
