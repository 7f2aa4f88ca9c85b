// The smart-money search box: a full wallet address opens the wallet, anything else is read as a
// coin and checked against the tradable catalog.
import { tradableSymbols } from '../core/tradableSymbols.js'
import { serviceError } from '../core/requestErrors.js'
import { isRecognisedAddress, isValidWalletPair } from '../core/walletAddress.js'

export const SEARCH_MAX_LENGTH = 128
const THOUSAND_COINS = new Set(['PEPE', 'BONK', 'FLOKI', 'SHIB'])
const SYMBOL = /^[\p{L}\p{Nd}]{1,28}USDT$/u

export function normaliseSearchSymbol(text) {
  let base = text.toUpperCase().replace(/USDT$/, '')
  const plain = base.startsWith('K') && THOUSAND_COINS.has(base.slice(1)) ? base.slice(1) : base
  if (THOUSAND_COINS.has(plain)) base = `1000${plain}`
  return `${base}USDT`
}

function isValidSymbol(symbol) {
  return symbol === symbol.toUpperCase() && SYMBOL.test(symbol)
}

async function catalogSymbols(now) {
  try {
    return await tradableSymbols(now)
  } catch {
    throw serviceError('币种查询暂时不可用，请重试')
  }
}

// Resolves {kind: 'coin', coin} or {kind: 'wallet', address, platform}; fails with the user's message.
export async function resolveSearch(text, { lookup, now = Date.now() }) {
  if (!isRecognisedAddress(text)) {
    if (/^0x/i.test(text) || text.startsWith('dydx1')) throw serviceError('请输入完整的钱包地址')
    const symbol = normaliseSearchSymbol(text)
    if (!isValidSymbol(symbol)) throw serviceError('请输入币种代码或完整钱包地址')
    const symbols = await catalogSymbols(now)
    if (!symbols.has(symbol)) throw serviceError('未找到币种，请输入币种代码或完整钱包地址')
    return { kind: 'coin', coin: text.toUpperCase() }
  }
  const found = await lookup(text)
  if (found?.in_db === false) throw serviceError('暂未收录该地址的公开交易记录，不能据此判断其是否持仓')
  if (!isValidWalletPair(found?.platform, found?.address)) throw serviceError('地址来源暂时无法识别，请重试')
  return { kind: 'wallet', address: found.address, platform: found.platform }
}

