// List rules of the smart-money screen: the feed's row merge, the discovery list of clues and identity
// actions, the feed filter's defaults and summary, and the unread total.
import { isValidWalletPair } from '../core/walletAddress.js'
import { amountValue, timeMs } from './smartMoneyFormat.js'
import { isValidIdentity } from './smartMoneyRecords.js'

export const FEED_LIMIT = 30
const BACKGROUND_KEEP = 180
const NAMED_ACTIONS = new Set(['open', 'add', 'reduce', 'close'])

export const DEFAULT_FILTER = Object.freeze({
  platform: '',
  symbol: '',
  min_amount: 0,
  only_verified: false,
  only_followed: false,
  only_open: false,
})

export function feedQuery(sort, filter) {
  const query = { sort, limit: FEED_LIMIT, paged: true }
  for (const [key, value] of Object.entries(filter)) if (value !== '') query[key] = value
  return query
}

export function changedFilterCount(filter) {
  return Object.keys(DEFAULT_FILTER).filter((key) => filter[key] !== DEFAULT_FILTER[key]).length
}

function numericId(row) {
  const id = Number(row?.id)
  return Number.isFinite(id) ? id : -Infinity
}

// Old rows + new rows: a foreground load replaces, "more" appends, a background refresh puts the new
// rows first (or sorts everything by time) and keeps at most max(180, old count).
export function mergeRows(oldRows, newRows, { more = false, background = false, byTime = false } = {}) {
  if (!more && !background) return [...newRows]
  const limit = more ? oldRows.length + newRows.length : Math.max(BACKGROUND_KEEP, oldRows.length)
  const fresh = new Map()
  for (const row of newRows) fresh.set(String(row?.id), row)
  if (byTime) {
    const all = new Map()
    for (const row of oldRows) all.set(String(row?.id), row)
    for (const [id, row] of fresh) all.set(id, row)
    return [...all.values()]
      .sort((a, b) => (timeMs(b?.ended_at) || 0) - (timeMs(a?.ended_at) || 0) || numericId(b) - numericId(a))
      .slice(0, limit)
  }
  if (more) {
    const kept = oldRows.map((row) => fresh.get(String(row?.id)) ?? row)
    const keptIds = new Set(oldRows.map((row) => String(row?.id)))
    return [...kept, ...newRows.filter((row) => !keptIds.has(String(row?.id)))].slice(0, limit)
  }
  return [...newRows, ...oldRows.filter((row) => !fresh.has(String(row?.id)))].slice(0, limit)
}

function sortItems(items, sort) {
  const latest = (item) => timeMs(item.latest_at) || 0
  if (sort === 'amount') return items.sort((a, b) => (amountValue(b.amount_usd) ?? 0) - (amountValue(a.amount_usd) ?? 0))
  if (sort === 'followed') {
    return items.sort((a, b) => (Number(b.followed_count) || 0) - (Number(a.followed_count) || 0) || latest(b) - latest(a))
  }
  return items.sort((a, b) => latest(b) - latest(a))
}

export function namedActionPasses(action, { now, windowMin, coin }) {
  if (!isValidIdentity(action?.identity, now) || action.identity.status === 'suspected') return false
  if (!isValidWalletPair(action.platform, action.address)) return false
  if (!NAMED_ACTIONS.has(action.action) || (action.side !== 'long' && action.side !== 'short')) return false
  const amount = typeof action.amount_usd === 'number' ? action.amount_usd : NaN
  if (!Number.isFinite(amount) || amount <= 0) return false
  const ended = timeMs(action.ended_at)
  if (!Number.isFinite(ended) || ended > now || ended < now - windowMin * 60_000) return false
  return !coin || action.symbol === coin
}

// Clues and identity actions of a discovery answer as one list, sorted by the clue sort.
export function discoveryItems(discovery, { sort = 'recent', now, windowMin = 60, coin = '' }) {
  const clues = Array.isArray(discovery?.clues) ? discovery.clues.filter((clue) => clue && typeof clue === 'object') : []
  const actions = Array.isArray(discovery?.named_actions) ? discovery.named_actions : []
  const items = sortItems([...clues], sort)
  for (const action of actions) {
    if (!namedActionPasses(action, { now, windowMin, coin })) continue
    items.push({
      id: `named-action:${action.id}`,
      kind: 'named_action',
      symbol: action.symbol,
      amount_usd: action.amount_usd,
      latest_at: action.ended_at,
      followed_count: action.followed ? 1 : 0,
      action,
    })
  }
  return sortItems(items, sort)
}

export function unreadTotal(subscriptions) {
  return (Array.isArray(subscriptions) ? subscriptions : []).reduce((sum, sub) => sum + (Number(sub?.unread) || 0), 0)
}

export function unreadBadge(total) {
  return total > 99 ? '99+' : String(total)
}
