// Base assets that have an icon file in the embedded assets (icons/<BASE>.png). The build renders
// these files and lists them (scripts/coin-icon-set.mjs, scripts/vite-ui-assets.mjs).
import bases from 'virtual:ombrix-local-icons'

export const localIconAssets = new Set(bases)

// Base assets that stand for a multiple of a coin ("1000PEPE", "1MBABYDOGE") show that coin's icon.
const UNIT_PREFIX = /^(?:1000|1M)(?=.)/

// The icon file for a base asset, or null when none ships.
export function localIconFor(base) {
  if (localIconAssets.has(base)) return `icons/${base}.png`
  const coin = base.replace(UNIT_PREFIX, '')
  return coin !== base && localIconAssets.has(coin) ? `icons/${coin}.png` : null
}
