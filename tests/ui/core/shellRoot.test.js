import { afterEach, beforeEach, expect, test, vi } from 'vitest'
import { createApp, nextTick } from 'vue'

vi.mock('../../../ui/core/session.js', async () => (await import('../../support/sessionStandIn.js')).sessionStandIn({ token: null }))
vi.mock('../../../ui/account/authRequests.js', async () => (await import('../../support/sessionStandIn.js')).authRequestsStandIn())
vi.mock('../../../ui/core/optionalModules.js', () => ({
  callOptional: vi.fn(async () => undefined),
  hasModule: () => false,
  loadModule: () => Promise.reject(new Error('absent')),
}))
vi.mock('../../../ui/market-data/candleLoader.js', () => ({ prefetchCandles: vi.fn(), loadCandles: vi.fn(async () => []) }))

const session = await import('../../../ui/core/session.js')
const { shell } = await import('../../../ui/core/shellState.js')
const { i18nPlugin } = await import('../../../ui/i18n/index.js')
const App = (await import('../../../ui/core/App.vue')).default

let app
let root
const settle = async () => {
  for (let round = 0; round < 6; round += 1) {
    await Promise.resolve()
    await nextTick()
  }
}

function mountApp() {
  root = document.createElement('div')
  document.body.appendChild(root)
  app = createApp(App).use(i18nPlugin)
  app.mount(root)
}

beforeEach(() => {
  vi.clearAllMocks()
  history.replaceState(null, '', '/#/market')
  Object.assign(shell, { tab: 'home', signedIn: false, restoring: true, connectError: '', toast: '', backStack: [] })
})

afterEach(() => {
  app?.unmount()
  root?.remove()
  vi.useRealTimers()
})

test('without a sign-in the gate shows after the boot screen', async () => {
  let finishRestore
  session.restoreSession.mockReturnValueOnce(new Promise((resolve) => (finishRestore = resolve)))
  mountApp()
  await settle()
  expect(root.querySelector('.boot-screen')?.textContent).toContain('正在恢复工作区…')
  finishRestore()
  await settle()
  expect(root.querySelector('.login-gate')).not.toBeNull()
  expect(root.querySelector('.boot-screen')).toBeNull()
})

test('a stored sign-in opens the frame on the routed tab; sign-out returns to the gate on home', async () => {
  session.currentToken.mockReturnValue('tok')
  mountApp()
  await settle()
  expect(root.querySelector('.shell-frame')).not.toBeNull()
  expect(root.querySelector('.shell-title').textContent).toBe('市场')
  expect(root.querySelector('[data-screen=market] .placeholder-screen')).not.toBeNull()
  expect(session.pingActivity).toHaveBeenCalledOnce()

  session.currentToken.mockReturnValue(null)
  window.dispatchEvent(new Event('ombrix:unauth'))
  await settle()
  expect(root.querySelector('.login-gate')).not.toBeNull()
  expect(shell.tab).toBe('home')
  expect(location.hash).toBe('#/home')
  expect(session.clearLocalAccountData).toHaveBeenCalled()
  expect(shell.mounted.market).toBe(false)
})

test('an unreachable account shows the recovery panel with its fixed texts', async () => {
  session.currentToken.mockReturnValue('tok')
  session.loadProfile.mockRejectedValueOnce(Object.assign(new Error('网络错误'), { status: 503 }))
  mountApp()
  await settle()
  const panel = root.querySelector('.recovery-panel[role=status]')
  expect(panel.textContent).toContain('暂时无法连接账户')
  expect(panel.textContent).not.toContain('网络错误')
  panel.querySelector('button').click()
  await settle()
  expect(root.querySelector('.shell-frame')).not.toBeNull()
})

test('a toast shows the text, or "操作失败" without one, for 2.2 s after the last one', async () => {
  session.currentToken.mockReturnValue('tok')
  mountApp()
  await settle()
  vi.useFakeTimers()
  window.dispatchEvent(new CustomEvent('ombrix:toast', { detail: '已保存' }))
  await nextTick()
  expect(root.querySelector('.shell-toast').textContent).toBe('已保存')
  vi.advanceTimersByTime(2000)
  window.dispatchEvent(new CustomEvent('ombrix:toast', { detail: '' }))
  await nextTick()
  expect(root.querySelector('.shell-toast').textContent).toBe('操作失败')
  vi.advanceTimersByTime(2199)
  expect(shell.toast).toBe('操作失败')
  vi.advanceTimersByTime(1)
  expect(shell.toast).toBe('')
})
