// Hash routes of the shell: parsing a hash into a route and writing the route for a shell state.
import { isValidSymbol } from './symbolName.js'
import { isValidWalletPair } from './walletAddress.js'

export const MAIN_TABS = Object.freeze(['home', 'market', 'smart', 'ai', 'mine'])
export const DETAIL_TABS = Object.freeze(['coin', 'wallet'])
export const ALL_TABS = Object.freeze([...MAIN_TABS, ...DETAIL_TABS])
export const MARKET_SCENES = Object.freeze(['main', 'news', 'calendar'])

function safeDecode(part) {
  try {
    return decodeURIComponent(part)
  } catch {
    return null
  }
}

// Returns {tab, scene?, symbol?, wallet?} or null when the hash names nothing the shell can show.
export function parseRoute(hash, currentSymbol) {
  let path = String(hash ?? '')
  if (path.startsWith('#')) path = path.slice(1)
  if (path.startsWith('/')) path = path.slice(1)
  const parts = path.split('/')
  const tab = parts[0] || 'home'
  if (!ALL_TABS.includes(tab)) return null
  if (tab === 'market') {
    const scene = parts[1] === 'news' || parts[1] === 'calendar' ? parts[1] : 'main'
    return { tab, scene }
  }
  if (tab === 'coin') {
    if (parts.length < 2 || parts[1] === '') return isValidSymbol(currentSymbol) ? { tab, symbol: currentSymbol } : null
    const symbol = safeDecode(parts[1])
    return isValidSymbol(symbol) ? { tab, symbol } : null
  }
  if (tab === 'wallet') {
    const platform = safeDecode(parts[1] ?? '')
    const address = safeDecode(parts[2] ?? '')
    return isValidWalletPair(platform, address) ? { tab, wallet: { platform, address } } : null
  }
  return { tab }
}

export function writeRoute({ tab, marketScene, symbol, wallet }) {
  if (tab === 'market') return marketScene && marketScene !== 'main' ? `#/market/${marketScene}` : '#/market'
  if (tab === 'coin') return `#/coin/${encodeURIComponent(symbol)}`
  if (tab === 'wallet' && wallet) return `#/wallet/${wallet.platform}/${wallet.address}`
  return `#/${tab}`
}

// Whether a back-stack entry is the place a parsed route points at (then it is restored instead).
export function routeMatchesEntry(route, entry) {
  if (!route || !entry || route.tab !== entry.tab) return false
  if (route.tab === 'coin') return route.symbol === entry.symbol
  if (route.tab === 'wallet') {
    return route.wallet?.platform === entry.wallet?.platform && route.wallet?.address === entry.wallet?.address
  }
  return true
}
