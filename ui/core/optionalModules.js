// Modules of other areas that the shell drives but does not require: screens and data services that
// may not be part of this build yet. A missing module or operation is skipped quietly.

const modules = import.meta.glob([
  '../market/MarketView.vue',
  '../market/HomeView.vue',
  '../market/HomeAside.vue',
  '../market/DesktopChrome.vue',
  '../market/liquidationProbe.js',
  '../analysis/AIView.vue',
  '../smart-money/SmartMoney.vue',
  '../smart-money/WalletView.vue',
  '../smart-money/smartMoneyClient.js',
  '../account/AccountView.vue',
  '../account/TutorialLayer.vue',
  '../account/InvitePanel.vue',
  '../account/settingsSync.js',
  '../account/tutorial.js',
  '../market-data/dashboardFeed.js',
])

export function hasModule(path) {
  return Object.hasOwn(modules, path)
}

export function loadModule(path) {
  const load = modules[path]
  return load ? load() : Promise.reject(new Error(`module not available: ${path}`))
}

// Calls an exported function of an optional module; resolves undefined when the module or the function
// is missing. Failures of the call itself are passed on.
export async function callOptional(path, name, ...args) {
  if (!hasModule(path)) return undefined
  const module = await loadModule(path)
  return typeof module[name] === 'function' ? module[name](...args) : undefined
}
