// The symbol rule: an upper-case USDT pair whose base asset is 1 to 28 letters (any script) or digits.
const SUFFIX = 'USDT'
const SYMBOL_PATTERN = /^[\p{L}\p{Nd}]{1,28}USDT$/u

export function isValidSymbol(value) {
  return typeof value === 'string' && value === value.toUpperCase() && SYMBOL_PATTERN.test(value)
}

export function baseAsset(symbol) {
  const text = String(symbol ?? '')
  return text.endsWith(SUFFIX) ? text.slice(0, -SUFFIX.length) : text
}
