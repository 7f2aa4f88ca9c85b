// Wallets are always named by the pair (platform, address). This module knows the platform table,
// the address families and which pairs are valid; every screen that opens or lists wallets uses it.

export const PLATFORMS = Object.freeze([
  ['hyperliquid', 'Hyperliquid'],
  ['lighter', 'Lighter'],
  ['gmx', 'GMX'],
  ['dydx', 'dYdX'],
  ['gtrade', 'gTrade · Arbitrum'],
  ['pacifica', 'Pacifica'],
  ['gtrade_base', 'gTrade · Base'],
  ['gtrade_polygon', 'gTrade · Polygon'],
  ['gmx_avalanche', 'GMX · Avalanche'],
  ['paradex', 'Paradex · 公开金库'],
  ['veranta', 'Veranta'],
  ['ostium', 'Ostium'],
])

const LABELS = new Map(PLATFORMS)

// Platforms that accept a plain EVM address (the EVM family's canonical platform is hyperliquid).
const EVM_PLATFORMS = new Set([
  'hyperliquid', 'lighter', 'gmx', 'gtrade', 'gtrade_base', 'gtrade_polygon', 'gmx_avalanche', 'veranta', 'ostium',
])

const BASE58_ALPHABET = '123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz'
const STARK_PRIME = 2n ** 251n + 17n * 2n ** 192n + 1n

export function platformLabel(code) {
  return LABELS.get(code) ?? String(code ?? '')
}

export function isKnownPlatform(code) {
  return LABELS.has(code)
}

// Number of bytes a Base58 (Bitcoin alphabet) text decodes to, or -1 when it is not Base58.
function base58ByteLength(text) {
  let leadingZeros = 0
  while (leadingZeros < text.length && text[leadingZeros] === '1') leadingZeros += 1
  let value = 0n
  for (const char of text) {
    const digit = BASE58_ALPHABET.indexOf(char)
    if (digit < 0) return -1
    value = value * 58n + BigInt(digit)
  }
  let bytes = 0
  while (value > 0n) {
    value >>= 8n
    bytes += 1
  }
  return leadingZeros + bytes
}

function isStarkFieldElement(hexDigits) {
  const value = BigInt('0x' + hexDigits)
  return value > 0n && value < STARK_PRIME
}

// The family of an address: 'hyperliquid' (EVM), 'dydx', 'pacifica', 'paradex', or null.
export function addressFamily(address) {
  if (typeof address !== 'string') return null
  if (/^0x[0-9a-fA-F]{40}$/.test(address)) return 'hyperliquid'
  if (/^dydx1[a-z0-9]{38,64}$/.test(address)) return 'dydx'
  if (/^[1-9A-HJ-NP-Za-km-z]{32,44}$/.test(address) && base58ByteLength(address) === 32) return 'pacifica'
  const stark = /^0x([0-9a-fA-F]{41,64})$/.exec(address)
  if (stark && isStarkFieldElement(stark[1])) return 'paradex'
  return null
}

export function isRecognisedAddress(address) {
  return addressFamily(address) !== null
}

export function isValidWalletPair(platform, address) {
  const family = addressFamily(address)
  if (!family) return false
  if (family === 'hyperliquid') return EVM_PLATFORMS.has(platform)
  return platform === family && LABELS.has(platform)
}
