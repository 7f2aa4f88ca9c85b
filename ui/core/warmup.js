// Home warm-up: while the user is on the home tab, start the dashboard feed and, in idle time, load the
// modules and data the next screens need. Tasks whose modules are not part of this build are skipped.
import { shell, screenComponents } from './shellState.js'
import { accountEmail, currentToken } from './session.js'
import { callOptional, hasModule, loadModule } from './optionalModules.js'
import { ensureScreen, SCREEN_MODULES } from './screens.js'
import { prefetchTimeframe } from './candlePrefetch.js'
import { prefetchCandles as warmCandles } from '../market-data/candleLoader.js'

export const IDLE_TIMEOUT_MS = 2000
export const IDLE_FALLBACK_MS = 80

let queueGeneration = 0
let coreModulesPrepared = false
let heatDataSeen = false

function accountKey() {
  return `${accountEmail() ?? ''}:${currentToken() ?? ''}`
}

function dataSaving() {
  const connection = globalThis.navigator?.connection
  if (!connection) return false
  return Boolean(connection.saveData) || String(connection.effectiveType ?? '').endsWith('2g')
}

export function waitForIdle() {
  return new Promise((resolve) => {
    if (typeof globalThis.requestIdleCallback === 'function') {
      globalThis.requestIdleCallback(() => resolve(), { timeout: IDLE_TIMEOUT_MS })
    } else setTimeout(resolve, IDLE_FALLBACK_MS)
  })
}

function quietly(promise) {
  Promise.resolve(promise).catch(() => {})
}

// Runs the tasks one by one in idle time while `isValid()` holds; a failing task is ignored.
export async function runIdleQueue(tasks, isValid, waitIdle = waitForIdle) {
  for (const task of tasks) {
    await waitIdle()
    if (!isValid()) return false
    try {
      await task()
    } catch {
      // a warm-up task that fails only means the screen loads on its first visit
    }
  }
  return true
}

function warmScreen(name, isValid) {
  return async () => {
    if (!hasModule(SCREEN_MODULES[name]) || screenComponents[name]) return
    if (isValid()) await ensureScreen(name)
  }
}

export function cancelWarmup() {
  queueGeneration += 1
}

export function startWarmup() {
  cancelWarmup()
  const generation = queueGeneration
  const key = accountKey()
  const isValid = () =>
    generation === queueGeneration &&
    shell.signedIn &&
    shell.tab === 'home' &&
    document.visibilityState !== 'hidden' &&
    accountKey() === key
  quietly(callOptional('../market-data/dashboardFeed.js', 'startDashboard'))
  quietly(callOptional('../smart-money/smartMoneyClient.js', 'loadHomeInsights'))
  if (dataSaving()) return
  if (!coreModulesPrepared) {
    requestAnimationFrame(() =>
      setTimeout(() => {
        if (!isValid() || coreModulesPrepared) return
        coreModulesPrepared = true
        const preparing = ['ai', 'market', 'smart'].map((name) => ensureScreen(name))
        Promise.allSettled(preparing).then(() => performance.mark?.('ombrix_core_modules_prepared'))
      }, 0),
    )
  }
  const symbol = shell.symbol
  const tasks = [
    () => warmCandles(symbol, { intervals: [prefetchTimeframe()], canContinue: isValid }),
    async () => {
      if (heatDataSeen) return
      const result = await callOptional('../market/liquidationProbe.js', 'probeLiquidationHeat')
      if (result?.heat_u8) heatDataSeen = true
    },
    warmScreen('market', isValid),
    warmScreen('smart', isValid),
    warmScreen('mine', isValid),
    () => (hasModule('../account/InvitePanel.vue') ? loadModule('../account/InvitePanel.vue') : undefined),
    () => (hasModule('../account/tutorial.js') ? loadModule('../account/tutorial.js') : undefined),
  ]
  quietly(runIdleQueue(tasks, isValid))
}
