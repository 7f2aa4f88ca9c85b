import { describe, expect, it } from 'vitest'
import {
  clueChipClass,
  clueChipLabel,
  clueHeading,
  clueSummary,
  clueWindowLabel,
  divergenceGrade,
  isValidIdentity,
  shortAddress,
  walletTitle,
} from '../../../ui/smart-money/smartMoneyRecords.js'
import {
  formatClueUsd,
  formatScreenUsd,
  formatWinRate,
  relativeTime,
  zoneLabel,
} from '../../../ui/smart-money/smartMoneyFormat.js'

const NOW = Date.parse('2026-03-01T12:00:00Z')
const identity = (extra = {}) => ({ name: 'Orca Desk', status: 'confirmed', review_due_at: '2026-04-01T00:00:00Z', ...extra })

describe('divergence grade', () => {
  it.each([
    [400, 100, '增多显著占优', '增多金额显著占优', 'long'],
    [100, 250, '增空明显占优', '增空金额明显占优', 'short'],
    [100, 125, '增空略占优', '增空金额略占优', 'short'],
    [100, 124.99, '多空分歧', '增多与增空金额接近', null],
    [100, 100, '多空分歧', '增多与增空金额接近', null],
    ['0.3', '0.1', '增多明显占优', '增多金额明显占优', 'long'],
    ['+4e60', '1e60', '增多显著占优', '增多金额显著占优', 'long'],
    // Exactly 1.25 times: the border of "slight", which floating point may miss.
    ['0.75', '0.6', '增多略占优', '增多金额略占优', 'long'],
  ])('long %s, short %s → %s', (long, short, label, title, side) => {
    expect(divergenceGrade(long, short)).toMatchObject({ label, title, dominant_side: side, rule_version: 1 })
  })

  it.each([
    ['zero', 0, 100],
    ['negative', -5, 100],
    ['a 121-character string', '1'.repeat(121), 100],
    ['an exponent above 60', '1e61', 100],
    ['text', 'abc', 100],
    ['missing', undefined, 100],
    ['infinite', Infinity, 100],
  ])('%s gives no grade, "两侧增仓金额待核对" and "数据待核对"', (_, long, short) => {
    expect(divergenceGrade(long, short)).toBeNull()
    const clue = { kind: 'divergence', long_amount_usd: long, short_amount_usd: short }
    expect(clueHeading(clue)).toBe('两侧增仓金额待核对')
    expect(clueChipLabel(clue)).toBe('数据待核对')
    expect(clueChipClass(clue)).toBe('mixed')
  })

  it('accepts a 120-character string', () => {
    expect(divergenceGrade('1'.repeat(120), '1')).toMatchObject({ dominant_side: 'long' })
  })
})

describe('clue texts', () => {
  it.each([
    [
      { kind: 'divergence', long_address_count: 3, short_address_count: 1, long_amount_usd: 1_250_000, short_amount_usd: 12345 },
      ['增多金额显著占优', '增多显著占优', 'long', '3 个地址增多 125.0 万 USD，1 个地址增空 1.2 万 USD'],
    ],
    [
      { kind: 'persistent', direction: 'short', title: '持续加空 ETH', amount_usd: 250_000_000, followed_count: 2 },
      ['持续加空 ETH', '持续建仓', 'short', '近24h增加动作累计 2.50 亿 USD · 2 个已关注地址'],
    ],
    [
      { kind: 'same_side', direction: 'long', amount_usd: 9999, followed_count: 0 },
      ['', '同向加多', 'long', '增加动作合计 9,999 USD'],
    ],
    [{ kind: 'other', direction: 'short', amount_usd: null }, ['', '同向加空', 'short', '增加动作合计 —']],
  ])('%#', (clue, [heading, chip, chipClass, summary]) => {
    expect([clueHeading(clue), clueChipLabel(clue), clueChipClass(clue), clueSummary(clue)]).toEqual([heading, chip, chipClass, summary])
  })

  it.each([
    [1440, '近24h'],
    [240, '近4h'],
    [239, '近1h'],
    [undefined, '近1h'],
  ])('window %s → %s', (window_min, label) => {
    expect(clueWindowLabel({ window_min })).toBe(label)
  })
})

describe('amount formats', () => {
  it.each([
    [12345, {}, '1.2 万 USD', '$1.2万'],
    [-12345, {}, '−1.2 万 USD', '−$1.2万'],
    [12345, { signed: true }, '+1.2 万 USD', '+$1.2万'],
    [0, { signed: true }, '0 USD', '$0'],
    [123_456_789, {}, '1.23 亿 USD', '$1.23亿'],
    [1234.567, {}, '1,235 USD', '$1,234.57'],
    ['5000', {}, '5,000 USD', '$5,000'],
    [null, {}, '—', '—'],
    ['', {}, '—', '—'],
    [NaN, {}, '—', '—'],
    [Infinity, {}, '—', '—'],
  ])('%s %o → "%s" and "%s"', (value, options, clue, screen) => {
    expect(formatClueUsd(value, options)).toBe(clue)
    expect(formatScreenUsd(value, options)).toBe(screen)
  })

  it.each([
    [0.625, '62.5%'],
    [null, '—'],
  ])('win rate %s → %s', (value, text) => {
    expect(formatWinRate(value)).toBe(text)
  })
})

describe('relative times', () => {
  it.each([
    [NOW - 59_999, '刚刚'],
    [NOW + 600_000, '刚刚'],
    [NOW - 60_000, '1 分钟前'],
    [NOW - 3_599_999, '59 分钟前'],
    [NOW - 3_600_000, '1 小时前'],
    [NOW - 86_400_000, '1 天前'],
    [new Date(NOW - 3 * 86_400_000).toISOString(), '3 天前'],
    ['yesterday', '—'],
    [null, '—'],
  ])('%s → %s', (time, text) => {
    expect(relativeTime(time, NOW)).toBe(text)
  })

  it('names the local zone with its signed offset', () => {
    expect(zoneLabel(NOW)).toMatch(/^本地时间 UTC[+−]\d{1,2}(:\d{2})?$/)
  })
})

describe('identities and titles', () => {
  it.each([
    ['a confirmed identity before its review date', identity(), true],
    ['a review date that has passed', identity({ review_due_at: '2026-02-01T00:00:00Z' }), false],
    ['a blank name', identity({ name: '  ' }), false],
    ['an unknown status', identity({ status: 'rumoured' }), false],
    ['no review date', identity({ review_due_at: undefined }), false],
  ])('%s → %s', (_, record, valid) => {
    expect(isValidIdentity(record, NOW)).toBe(valid)
  })

  it.each([
    [identity(), 'Orca Desk'],
    [identity({ status: 'suspected' }), '疑似Orca Desk'],
    [identity({ review_due_at: '2020-01-01T00:00:00Z' }), '0x1234…cdef'],
    [null, '0x1234…cdef'],
  ])('title of %o', (record, title) => {
    expect(walletTitle(record, '0x1234567890abcdef1234567890abcdef12cdef', NOW)).toBe(title)
  })

  it.each([
    ['', '—'],
    ['abcdefghijklmn', 'abcdefghijklmn'],
    ['abcdefghijklmno', 'abcdef…lmno'],
  ])('short address of "%s"', (address, text) => {
    expect(shortAddress(address)).toBe(text)
  })
})
