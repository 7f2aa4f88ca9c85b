// Trading-pair names as the shell handles them: validity (the catalog's rule) and go-coin normalisation.
import { isValidSymbol } from '../market-data/symbols.js'

export { isValidSymbol }

const THOUSAND_UNIT_BASES = new Set(['PEPE', 'BONK', 'FLOKI', 'SHIB'])

// "kpepe" → "1000PEPEUSDT", "ETH" → "ETHUSDT", "btcusdt" → "BTCUSDT".
export function normaliseCoinName(name) {
  let base = String(name ?? '').trim().toUpperCase()
  if (base.endsWith('USDT')) base = base.slice(0, -4)
  if (THOUSAND_UNIT_BASES.has(base)) base = '1000' + base
  else if (base.startsWith('K') && THOUSAND_UNIT_BASES.has(base.slice(1))) base = '1000' + base.slice(1)
  return base + 'USDT'
}
