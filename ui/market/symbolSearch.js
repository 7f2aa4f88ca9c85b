// Symbol choosers' shared rules: the catalog request, query matching, the search drop-down's
// virtual list window and the picker's menu placement.
import { serviceRequest } from '../core/serviceClient.js'

export const SEARCH_RESULT_LIMIT = 30
export const PICKER_RESULT_LIMIT = 80
export const ROW_HEIGHT = 48
const OVERSCAN_ROWS = 5
const EXTRA_ROWS = 10

// The catalog entries of `/symbols` that name a symbol.
export async function fetchCatalog(options = {}) {
  const answer = await serviceRequest('/symbols', options)
  const items = Array.isArray(answer?.items) ? answer.items : []
  return items.filter((item) => item && typeof item.symbol === 'string' && item.symbol)
}

export function normaliseQuery(query) {
  return String(query ?? '').trim().toUpperCase()
}

// Search drop-down: the first 30 entries whose symbol contains the query.
export function searchMatches(catalog, query) {
  const wanted = normaliseQuery(query)
  if (!wanted) return []
  const found = []
  for (const entry of catalog) {
    if (entry.symbol.includes(wanted)) found.push(entry)
    if (found.length >= SEARCH_RESULT_LIMIT) break
  }
  return found
}

// Picker: entries whose symbol or name contains the query, at most 80, with the "all markets"
// entry first when allowed and no query is typed.
export function pickerOptions(catalog, query, allowEmpty) {
  const wanted = normaliseQuery(query)
  const options = []
  if (allowEmpty && !wanted) options.push({ symbol: '', name: '' })
  for (const entry of catalog) {
    if (options.length >= PICKER_RESULT_LIMIT + (allowEmpty && !wanted ? 1 : 0)) break
    const name = typeof entry.name === 'string' ? entry.name.toUpperCase() : ''
    if (!wanted || entry.symbol.includes(wanted) || name.includes(wanted)) options.push(entry)
  }
  return options
}

// The rows of a virtual list to render: [first, last) for scroll offset `scrollTop`, list offset
// `listTop`, `count` rows and a viewport of `visibleCount` rows.
export function virtualWindow({ scrollTop, listTop, count, visibleCount }) {
  const first = Math.min(Math.max(0, count - 1), Math.max(0, Math.floor((scrollTop - listTop) / ROW_HEIGHT) - OVERSCAN_ROWS))
  const last = Math.min(count, first + visibleCount)
  return { first, last, before: first * ROW_HEIGHT, after: Math.max(0, count - last) * ROW_HEIGHT }
}

export function visibleRowCount(listHeight) {
  return Math.ceil(listHeight / ROW_HEIGHT) + EXTRA_ROWS
}

// Where the picker's menu goes for an anchor rectangle inside a window of the given size.
export function menuPlacement(anchor, windowWidth, windowHeight) {
  const width = Math.min(360, windowWidth - 24)
  const left = Math.min(Math.max(12, anchor.left), windowWidth - 12 - width)
  const roomBelow = windowHeight - anchor.bottom - 16
  const roomAbove = anchor.top - 16
  const below = roomBelow >= Math.min(320, roomAbove)
  const maxHeight = Math.max(0, Math.min(440, Math.max(roomBelow, roomAbove)))
  const top = below ? anchor.bottom + 6 : null
  const bottom = below ? null : windowHeight - anchor.top + 6
  return { width, left, top, bottom, maxHeight, below }
}
