// Lazily loaded screens: loaded on the first visit of their tab (or warmed up from home), with retries
// and the 12 s limit; a screen whose module is not part of this build shows an honest placeholder.
import { markRaw } from 'vue'
import { shell, screenComponents } from './shellState.js'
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

const loading = new Map()

export function screenAvailable(name) {
  return hasModule(SCREEN_MODULES[name])
}

export function ensureScreen(name) {
  const path = SCREEN_MODULES[name]
  if (!path || screenComponents[name] || loading.has(name)) return loading.get(name) ?? Promise.resolve()
  if (!hasModule(path)) {
    screenComponents[name] = PlaceholderScreen
    return Promise.resolve()
  }
  const done = new Promise((resolve) => {
    loadWithRetry(() => loadModule(path), {
      onLoaded: (component) => {
        screenComponents[name] = markRaw(component)
        shell.viewFailed[name] = false
        loading.delete(name)
        resolve()
      },
      onFailed: () => {
        // Attempts may still be running: a late success replaces the error screen.
        shell.viewFailed[name] = true
        resolve()
      },
    })
  })
  loading.set(name, done)
  return done
}

export function forgetScreens() {
  for (const name of Object.keys(SCREEN_MODULES)) {
    if (name !== 'tutorial') shell.viewFailed[name] = false
  }
}
