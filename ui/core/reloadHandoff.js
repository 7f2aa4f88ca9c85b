// The reload hand-off: what the page remembers across a recovery reload (symbol, tab, scroll and the
// analysis screen's context), valid for one reload of the same account within a minute.
import { isValidSymbol } from './symbolName.js'

export const HANDOFF_KEY = 'ombrix-view-reload-v1'
export const HANDOFF_MAX_AGE_MS = 60_000

function sessionStore() {
  try {
    return globalThis.sessionStorage ?? null
  } catch {
    return null
  }
}

export function writeHandoff({ symbol, owner, context }, now = Date.now()) {
  const record = { symbol, owner, at: now }
  if (context) record.context = context
  try {
    sessionStore()?.setItem(HANDOFF_KEY, JSON.stringify(record))
  } catch (error) {
    console.warn('[app] 无法保存重新打开的位置', error?.message)
  }
}

// Reads and removes the record; returns the raw record or null.
export function takeHandoffRecord() {
  const store = sessionStore()
  if (!store) return null
  try {
    const text = store.getItem(HANDOFF_KEY)
    store.removeItem(HANDOFF_KEY)
    return text ? JSON.parse(text) : null
  } catch {
    return null
  }
}

export function navigationWasReload() {
  try {
    const entry = globalThis.performance?.getEntriesByType?.('navigation')?.[0]
    if (entry) return entry.type === 'reload'
    return globalThis.performance?.navigation?.type === 1
  } catch {
    return false
  }
}

// Decides what a record restores: {symbol, context} or null when it must be ignored.
export function evaluateHandoff(record, { owner, isReload, now = Date.now() }) {
  if (!record || typeof record !== 'object' || !isReload) return null
  if (typeof record.at !== 'number' || !Number.isFinite(record.at)) return null
  if (now < record.at || now - record.at >= HANDOFF_MAX_AGE_MS) return null
  if (!owner || record.owner !== owner || !isValidSymbol(record.symbol)) return null
  const context = record.context && typeof record.context === 'object' ? record.context : null
  const contextMatches = context && (context.symbol === undefined || context.symbol === record.symbol)
  return { symbol: record.symbol, context: contextMatches ? context : null }
}
