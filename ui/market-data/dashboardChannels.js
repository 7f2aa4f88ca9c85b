// Dashboard channels: the known names, the channels each tab asks for, entry validity and the
// composition of a channel with its dotted sub-channels.
import { lookupTable, ownValue } from '../core/lookupTable.js'

export const KNOWN_CHANNELS = Object.freeze([
  'feeds',
  'market',
  'news',
  'smart',
  'sparks',
  'ranks',
  'fear',
  'news.crypto',
  'news.macro',
  'news.archive',
  'smart.home',
  'smart.discoveries.60',
  'smart.discoveries.240',
  'smart.discoveries.1440',
  'smart.feeds.important',
  'smart.feeds.latest',
  'ranks.verified',
])

const known = new Set(KNOWN_CHANNELS)

const TAB_CHANNELS = lookupTable({
  home: ['feeds', 'news.crypto', 'news.macro', 'smart.home', 'sparks'],
  market: ['feeds', 'news.crypto', 'news.macro', 'news.archive'],
  smart: ['smart.discoveries.60', 'smart.feeds.important'],
})

export function isKnownChannel(name) {
  return known.has(name)
}

export function channelsForTab(tab) {
  const names = ownValue(TAB_CHANNELS, tab)
  return names ? [...names] : []
}

export function topLevelName(name) {
  const dot = name.indexOf('.')
  return dot < 0 ? name : name.slice(0, dot)
}

export function isValidChannelEntry(entry) {
  if (!entry || typeof entry !== 'object') return false
  const { version, data } = entry
  return version !== undefined && version !== null && version !== '' && data !== undefined && data !== null
}

function isPlainObject(value) {
  return value !== null && typeof value === 'object' && !Array.isArray(value)
}

// The data of `name` with each held sub-channel set at its member path. Objects along the way are
// copied so that held data is never modified.
export function composeChannel(table, name) {
  let composed = table.get(name)?.data
  const prefix = `${name}.`
  for (const [channel, entry] of table) {
    if (!channel.startsWith(prefix)) continue
    const path = channel.slice(prefix.length).split('.')
    composed = isPlainObject(composed) ? { ...composed } : {}
    let node = composed
    for (const member of path.slice(0, -1)) {
      node[member] = isPlainObject(node[member]) ? { ...node[member] } : {}
      node = node[member]
    }
    node[path.at(-1)] = entry.data
  }
  return composed ?? null
}
