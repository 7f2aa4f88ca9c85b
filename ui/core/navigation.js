// The shell's navigation operations: tabs, routes, the back stack, coin and wallet pages, the
// account tab and the market scenes. Screens call these through the events the shell handles.
import { nextTick } from 'vue'
import { shell, screenInstances, handoff } from './shellState.js'
import { MAIN_TABS, parseRoute, routeMatchesEntry, writeRoute } from './routes.js'
import { pushEntry } from './backStack.js'
import { normaliseCoinName, isValidSymbol } from './symbolName.js'
import { isValidWalletPair } from './walletAddress.js'
import { closeAllDialogs } from './dialogManager.js'
import { tradableSymbols } from './tradableSymbols.js'
import { showToast } from './toast.js'
import { prefetchCandles } from './candlePrefetch.js'
import { callOptional } from './optionalModules.js'
import { ensureScreen } from './screens.js'

export const SCREEN_WAIT_INTERVAL_MS = 50
export const SCREEN_WAIT_POLLS = 200

let calendarReturn = null
let accountReturn = null

function pageVisible() {
  return document.visibilityState !== 'hidden'
}

function currentScroll() {
  return Math.round(window.scrollY || 0)
}

export function scrollToTop() {
  window.scrollTo?.(0, 0)
}

export function replaceRoute() {
  const route = writeRoute(shell)
  if (location.hash !== route) history.replaceState(history.state, '', route)
}

// Runs `step` once the screen instance exists (after the next render), polling every 50 ms up to 200 times.
export function whenScreenReady(name, step, label = name === 'ai' ? 'AIView' : name) {
  let polls = 0
  const tryRun = () => {
    if (screenInstances[name]) {
      nextTick(() => step(screenInstances[name]))
      return
    }
    polls += 1
    if (polls > SCREEN_WAIT_POLLS) {
      console.warn(`[app] ${label} 尚未就绪`)
      return
    }
    setTimeout(tryRun, SCREEN_WAIT_INTERVAL_MS)
  }
  tryRun()
}

export function tabIntent(tab) {
  if (!shell.signedIn || !pageVisible()) return
  if (tab === 'market') ensureScreen('market')
  else if (tab === 'smart') {
    callOptional('../smart-money/smartMoneyClient.js', 'prefetch', { priority: 'high', parallel: true }).catch(() => {})
  } else if (tab === 'ai') prefetchCandles(shell.symbol)
}

export function navigate(tab) {
  if (!MAIN_TABS.includes(tab)) return
  tabIntent(tab)
  shell.navGeneration += 1
  shell.backStack.splice(0)
  if (tab === 'market') shell.marketScene = 'main'
  shell.tab = tab
  replaceRoute()
}

export function analyze(target) {
  shell.navGeneration += 1
  const symbol = typeof target === 'string' ? target : target?.symbol
  const timeframe = typeof target === 'object' ? target?.timeframe : null
  if (isValidSymbol(symbol)) shell.symbol = symbol
  shell.tab = 'ai'
  replaceRoute()
  if (timeframe) whenScreenReady('ai', (screen) => screen?.setPeriod?.(timeframe))
}

function pushBackStack() {
  history.pushState(history.state, '', location.href)
  const coinContext = shell.tab === 'coin' ? screenInstances.ai?.marketContext?.() ?? null : null
  pushEntry(shell.backStack, {
    tab: shell.tab,
    symbol: shell.symbol,
    scroll: currentScroll(),
    wallet: shell.wallet ? { ...shell.wallet } : null,
    detailOrigin: shell.detailOrigin,
    coinContext,
  })
}

function restoreEntry(entry) {
  shell.symbol = entry.symbol
  shell.wallet = entry.wallet
  shell.detailOrigin = entry.detailOrigin
  shell.scrollMemory[entry.tab] = entry.scroll
  shell.tab = entry.tab
  if (entry.tab === 'coin') {
    whenScreenReady('ai', (screen) => {
      if (shell.tab !== 'coin' || shell.symbol !== entry.symbol) return
      if (entry.coinContext) screen?.restoreMarketContext?.(entry.coinContext)
      window.scrollTo?.(0, entry.scroll)
    })
  }
}

// Route parse: at mount and on every hash change.
export function applyRoute(hash = location.hash) {
  shell.navGeneration += 1
  const route = parseRoute(hash, shell.symbol)
  if (!route) return
  if (route.tab === 'market') shell.marketScene = route.scene
  if (route.tab === 'coin') {
    shell.symbol = route.symbol
    shell.mounted.ai = true
  }
  if (route.tab === 'wallet') shell.wallet = route.wallet
  const top = shell.backStack[shell.backStack.length - 1]
  if (routeMatchesEntry(route, top)) {
    shell.backStack.pop()
    restoreEntry(top)
    return
  }
  shell.tab = route.tab
}

export function back() {
  shell.navGeneration += 1
  if (shell.backStack.length > 0) {
    history.back()
    return
  }
  if (shell.tab === 'wallet') navigate('smart')
  else if (shell.tab === 'coin') navigate(shell.detailOrigin)
  else navigate('home')
}

export async function goCoin(name) {
  await closeAllDialogs()
  shell.navGeneration += 1
  const generation = shell.navGeneration
  const bootGeneration = shell.bootGeneration
  const symbol = normaliseCoinName(name)
  if (!isValidSymbol(symbol)) {
    showToast('该资产暂未匹配可用的币安合约行情')
    return false
  }
  let tradable
  try {
    tradable = await tradableSymbols()
  } catch {
    if (generation === shell.navGeneration) showToast('暂时无法读取合约列表，请重试')
    return false
  }
  if (generation !== shell.navGeneration || bootGeneration !== shell.bootGeneration || !shell.signedIn) return false
  if (!tradable.has(symbol)) {
    showToast('该平台资产暂未匹配可用的币安合约，可查看原始来源')
    return false
  }
  prefetchCandles(symbol)
  pushBackStack()
  const from = shell.tab
  shell.detailOrigin = from === 'smart' || from === 'wallet' ? 'smart' : from === 'market' ? 'market' : 'home'
  shell.symbol = symbol
  shell.scrollMemory.coin = 0
  shell.mounted.ai = true
  shell.tab = 'coin'
  replaceRoute()
  whenScreenReady('ai', (screen) => {
    if (generation !== shell.navGeneration || shell.tab !== 'coin' || shell.symbol !== symbol) return
    screen?.restoreMarketContext?.({ tab: 'overview' })
  })
  scrollToTop()
  return true
}

export async function openWallet(target) {
  await closeAllDialogs()
  shell.navGeneration += 1
  const platform = target?.platform
  const address = target?.address
  if (!isValidWalletPair(platform, address)) return false
  pushBackStack()
  shell.wallet = { platform, address }
  shell.scrollMemory.wallet = 0
  shell.tab = 'wallet'
  replaceRoute()
  scrollToTop()
  return true
}

// The wallet page switched to another platform of the same address.
export function selectWalletSource(target) {
  if (shell.tab !== 'wallet' || shell.wallet?.address !== target?.address) return
  if (!isValidWalletPair(target.platform, target.address)) return
  shell.wallet = { platform: target.platform, address: target.address }
  replaceRoute()
}

export function openCalendar() {
  calendarReturn = { tab: shell.tab, scroll: currentScroll() }
  navigate('market')
  shell.marketScene = 'calendar'
  replaceRoute()
}

// The market screen asks for one of its scenes.
export function setMarketScene(scene) {
  if (scene === 'news' || scene === 'calendar') {
    shell.marketScene = scene
    history.pushState({ ...(history.state ?? {}), marketChild: true }, '', writeRoute(shell))
    return
  }
  leaveMarketScene()
}

export function leaveMarketScene() {
  if (shell.marketScene === 'calendar' && calendarReturn) {
    const place = calendarReturn
    calendarReturn = null
    shell.scrollMemory[place.tab] = place.scroll
    shell.marketScene = 'main'
    shell.tab = place.tab
    replaceRoute()
    return
  }
  if (history.state?.marketChild) {
    history.back()
    return
  }
  shell.marketScene = 'main'
  replaceRoute()
}

export function openNews() {
  navigate('market')
  whenScreenReady('market', (screen) => {
    if (shell.tab === 'market') screen?.showNews?.()
  })
}

export function openNotifications() {
  navigate('smart')
  whenScreenReady('smart', (screen) => {
    if (shell.tab === 'smart') screen?.showFollowing?.()
  })
}

export function openAccount(section) {
  if (shell.tab !== 'mine') accountReturn = { tab: shell.tab, scroll: currentScroll(), marketScene: shell.marketScene }
  if (section) shell.accountSection = section
  navigate('mine')
}

export function backFromAccount() {
  if (!accountReturn) return back()
  const place = accountReturn
  accountReturn = null
  shell.navGeneration += 1
  shell.marketScene = place.marketScene
  shell.scrollMemory[place.tab] = place.scroll
  shell.tab = place.tab
  replaceRoute()
}

export function forgetNavigationPlaces() {
  calendarReturn = null
  accountReturn = null
}
