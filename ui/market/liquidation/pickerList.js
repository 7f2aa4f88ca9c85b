// The picker's list: the service's symbol catalog merged with the exchange catalog by symbol, filtered
// by the query, each with its catalog status (symbols the exchange does not list are "unsupported").
import { baseAsset } from '../../market-data/symbols.js'

export const PICKER_LIMIT = 80

export function pickerItems(symbols, catalogItems, query) {
  const statuses = new Map()
  for (const item of catalogItems ?? []) statuses.set(item.symbol, item.status)
  const entries = new Map()
  for (const item of symbols ?? []) {
    if (typeof item?.symbol !== 'string') continue
    entries.set(item.symbol, { symbol: item.symbol, name: String(item.name ?? item.baseAsset ?? baseAsset(item.symbol)) })
  }
  for (const symbol of statuses.keys()) if (!entries.has(symbol)) entries.set(symbol, { symbol, name: baseAsset(symbol) })
  const wanted = String(query ?? '').trim().toUpperCase()
  const list = []
  for (const entry of entries.values()) {
    if (wanted && !entry.symbol.includes(wanted) && !entry.name.toUpperCase().includes(wanted)) continue
    list.push({ ...entry, status: statuses.get(entry.symbol) ?? 'unsupported' })
    if (list.length >= PICKER_LIMIT) break
  }
  return list
}
