// The initials badge behind every coin logo: two characters of the base asset without leading
// digits (1000PEPE shows PE), on a colour derived from the name.

import { baseAsset } from './symbols.js'

export function badgeName(symbol) {
  const name = baseAsset(symbol).toUpperCase().replace(/^[0-9]+/, '')
  return name || '?'
}

export function badgeInitials(symbol) {
  return Array.from(badgeName(symbol)).slice(0, 2).join('')
}

export function badgeColour(symbol) {
  const name = badgeName(symbol)
  let sum = 0
  for (let i = 0; i < name.length; i += 1) sum += name.charCodeAt(i)
  return `hsl(${(sum * 7) % 360}, 34%, 48%)`
}
