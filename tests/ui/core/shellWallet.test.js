import { describe, expect, test } from 'vitest'
import { addressFamily, isValidWalletPair, platformLabel, PLATFORMS } from '../../../ui/core/walletAddress.js'

const EVM = '0x' + 'Ab'.repeat(20)
const DYDX = 'dydx1' + 'q'.repeat(38)
// 32 bytes in Base58: 32 zero bytes are 32 × "1"; a random-looking 44-character key also decodes to 32 bytes.
const PACIFICA_ZEROS = '1'.repeat(32)
const PACIFICA_KEY = '4Nd1mBQtrMJVYVfKf2PJy9NZUZdTAsp7D4xWLs4gDB4T'
const STARK = '0x' + '1'.repeat(41)
const STARK_PRIME_HEX = (2n ** 251n + 17n * 2n ** 192n + 1n).toString(16)

describe('address families', () => {
  test.each([
    [EVM, 'hyperliquid'],
    [EVM.toLowerCase(), 'hyperliquid'],
    [DYDX, 'dydx'],
    ['dydx1' + 'a'.repeat(64), 'dydx'],
    [PACIFICA_ZEROS, 'pacifica'],
    [PACIFICA_KEY, 'pacifica'],
    [STARK, 'paradex'],
    ['0x' + '0'.repeat(63) + '1', 'paradex'],
  ])('%s is %s', (address, family) => {
    expect(addressFamily(address)).toBe(family)
  })

  test.each([
    ['a short EVM address', '0x' + 'a'.repeat(39)],
    ['dYdX with upper case', 'dydx1' + 'O'.repeat(38)],
    ['dYdX too short', 'dydx1' + 'q'.repeat(37)],
    ['Base58 with a forbidden character', '0' + PACIFICA_KEY.slice(1)],
    ['Base58 decoding to 33 bytes', '1' + PACIFICA_KEY],
    ['a Stark value of zero', '0x' + '0'.repeat(41)],
    ['the Stark prime itself', '0x' + STARK_PRIME_HEX.padStart(63, '0')],
    ['nothing', ''],
    ['a number', 42],
  ])('refuses %s', (_, address) => {
    expect(addressFamily(address)).toBeNull()
  })
})

describe('wallet pairs', () => {
  test.each([
    ['hyperliquid', EVM, true],
    ['ostium', EVM, true],
    ['gmx_avalanche', EVM, true],
    ['dydx', EVM, false],
    ['pacifica', EVM, false],
    ['dydx', DYDX, true],
    ['hyperliquid', DYDX, false],
    ['pacifica', PACIFICA_KEY, true],
    ['paradex', STARK, true],
    ['hyperliquid', STARK, false],
    ['binance', EVM, false],
  ])('%s + %s → %s', (platform, address, valid) => {
    expect(isValidWalletPair(platform, address)).toBe(valid)
  })

  test('labels cover the twelve platforms and fall back to the code', () => {
    expect(PLATFORMS).toHaveLength(12)
    expect(platformLabel('gtrade_base')).toBe('gTrade · Base')
    expect(platformLabel('mystery')).toBe('mystery')
  })
})
