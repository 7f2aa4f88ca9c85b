// Lazily loaded screens: loaded on the first visit of their tab (or warmed up from home), with retries
// and the 12 s limit; a screen whose module is not part of this build shows an honest placeholder.
import { markRaw } from 'vue'
import { shell, screenComponents, screenInstances } from './shellState.js'
import { hasModule, loadModule } from './optionalModules.js'
import { loadWithRetry } from './lazyLoad.js'
import PlaceholderScreen from './PlaceholderScreen.vue'

export const SCREEN_MODULES = Object.freeze({
  market: '../market/MarketView.vue',
  smart: '../smart-money/SmartMoney.vue',
  ai: '../analysis/AIView.vue',
  mine: '../account/AccountView.vue',
  wallet: '../smart-money/WalletView.vue',
  tutorial: '../account/TutorialLayer.vue',
})

// name -> { done, failed }: the load in progress. An entry is dropped once its attempts are over, so a
// screen whose load failed (during the warm-up, for instance) loads again at its next visit.
const loading = new Map()

export function screenAvailable(name) {
  return hasModule(SCREEN_MODULES[name])
}

export function ensureScreen(name) {
  const path = SCREEN_MODULES[name]
  if (!path || screenComponents[name]) return Promise.resolve()
  if (loading.has(name)) return loading.get(name).done
  if (!hasModule(path)) {
    screenComponents[name] = PlaceholderScreen
    return Promise.resolve()
  }
  // A new attempt shows the loading placeholder again instead of an earlier failure.
  shell.viewFailed[name] = false
  const entry = { done: null, failed: false }
  const forget = () => {
    if (loading.get(name) === entry) loading.delete(name)
  }
  entry.done = new Promise((resolve) => {
    loadWithRetry(() => loadModule(path), {
      onLoaded: (component) => {
        screenComponents[name] = markRaw(component)
        shell.viewFailed[name] = false
        forget()
        resolve()
      },
      onFailed: () => {
        // Attempts may still be running: a late success replaces the error screen.
        entry.failed = true
        shell.viewFailed[name] = true
        resolve()
      },
      onGaveUp: forget,
    })
  })
  loading.set(name, entry)
  return entry.done
}

// Sign-out: the screens of the signed-in application are created afresh after the next sign-in, and
// a load that already failed does not stand in the way of a new one.
export function forgetScreens() {
  for (const name of Object.keys(SCREEN_MODULES)) {
    if (name === 'tutorial') continue
    shell.viewFailed[name] = false
    if (name in shell.mounted) shell.mounted[name] = false
    if (name in screenInstances) screenInstances[name] = null
    if (loading.get(name)?.failed) loading.delete(name)
  }
}
