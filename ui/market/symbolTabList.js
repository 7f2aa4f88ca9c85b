// The analysis symbol tabs' list: which symbols a stored list may hold and how it is kept per account.
import { localStore } from '../core/localStore.js'

export const TABS_KEY_PREFIX = 'ombrix-chart-tabs-v1:'
const TAB_SYMBOL = /^[A-Z0-9][A-Z0-9._-]{0,35}USDT$/
const MAX_TABS = 100

export function isTabSymbol(value) {
  return typeof value === 'string' && TAB_SYMBOL.test(value)
}

// Valid entries without duplicates, the last 100, with the current symbol appended when missing.
export function normaliseTabs(list, current) {
  const unique = [...new Set((Array.isArray(list) ? list : []).filter(isTabSymbol))].slice(-MAX_TABS)
  if (isTabSymbol(current) && !unique.includes(current)) unique.push(current)
  return unique.length ? unique : ['BTCUSDT']
}

export function tabsStorageKey(owner) {
  return TABS_KEY_PREFIX + JSON.stringify(owner || 'guest')
}

export function readTabs(owner, storage = localStore()) {
  try {
    const parsed = JSON.parse(storage?.getItem(tabsStorageKey(owner)) ?? 'null')
    return Array.isArray(parsed) ? parsed : []
  } catch {
    return []
  }
}

export function writeTabs(owner, list, storage = localStore()) {
  try {
    storage?.setItem(tabsStorageKey(owner), JSON.stringify(list))
  } catch {
    // A tab list that cannot be stored lasts for this page only.
  }
}

// The symbol to show after closing `symbol` from `list` (null when nothing changes).
export function afterClosing(list, symbol, current) {
  const index = list.indexOf(symbol)
  if (index < 0 || list.length < 2) return { list, next: null }
  const rest = list.filter((item) => item !== symbol)
  const next = symbol === current ? rest[Math.min(index, rest.length - 1)] : null
  return { list: rest, next }
}
