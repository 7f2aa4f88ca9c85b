// The shell's shared state: which root state shows, the visible tab and its details, the back stack,
// scroll memory and the lazily loaded screens. Module-level so navigation code and components share it.
import { reactive, shallowReactive, watch } from 'vue'
import { isValidSymbol } from './symbolName.js'

export const LAZY_SCREENS = Object.freeze(['market', 'smart', 'ai', 'mine', 'wallet', 'tutorial'])

export const shell = reactive({
  tab: 'home',
  marketScene: 'main',
  wallet: null,
  detailOrigin: 'home',
  symbol: 'BTCUSDT',
  homeSymbol: 'BTCUSDT',
  mounted: { market: false, smart: false, ai: false, mine: false, wallet: false },
  viewFailed: {},
  signedIn: false,
  restoring: true,
  connectError: '',
  bootGeneration: 0,
  navGeneration: 0,
  backStack: [],
  scrollMemory: {},
  toast: '',
  accountSection: 'profile',
})

// The last valid symbol the shell held: what a recovery reload hands over, so that a symbol a screen
// set by mistake never makes the next boot throw the whole record away.
let lastValidSymbol = shell.symbol
watch(
  () => shell.symbol,
  (symbol) => {
    if (isValidSymbol(symbol)) lastValidSymbol = symbol
  },
  { flush: 'sync' },
)

export function lastValidShellSymbol() {
  return lastValidSymbol
}

// Loaded screen components by name (kept out of deep reactivity: components are plain objects).
export const screenComponents = shallowReactive({})

// Live instances of the screens the shell calls operations on (analysis, market, smart money).
export const screenInstances = shallowReactive({ ai: null, market: null, smart: null })

// Context handed over by a recovery reload (read by the analysis screen and for the initial tab).
export const handoff = { context: null }

export function resetShellForSignOut() {
  shell.navGeneration += 1
  shell.backStack.splice(0)
  shell.wallet = null
  shell.tab = 'home'
  shell.marketScene = 'main'
  handoff.context = null
  shell.bootGeneration += 1
  shell.connectError = ''
  shell.restoring = false
  shell.symbol = 'BTCUSDT'
  shell.mounted = { market: false, smart: false, ai: false, mine: false, wallet: false }
  shell.signedIn = false
}
