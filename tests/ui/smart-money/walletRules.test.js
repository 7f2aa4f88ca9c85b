import { describe, expect, it } from 'vitest'
import { SOURCE_HOSTS, walletSourceLink } from '../../../ui/smart-money/sourceLinks.js'
import {
  actionLabel,
  alertFormError,
  curvePoints,
  formatPrice,
  storyTitle,
  walletFlags,
} from '../../../ui/smart-money/walletPage.js'

const EVM = '0x' + 'Ab'.repeat(20)
const DYDX = 'dydx1' + 'q'.repeat(38)
const PACIFICA = '4Nd1mBQtrMJVYVfKf2PJy9NZUZdTAsp7D4xWLs4gDB4T'
const STARK = '0x' + '1'.repeat(41)
const day = (n, hour = 0) => Date.UTC(2026, 0, n, hour)

describe('performance curve', () => {
  it('a window from day 1 to day 3 12:00 with one row at day 1 10:00 draws its value from the next midnight', () => {
    const points = curvePoints([[day(1, 10), 50]], new Date(day(1)).toISOString(), new Date(day(3, 12)).toISOString())
    expect(points).toEqual([
      { time: day(1) / 1000, value: 0 },
      { time: day(2) / 1000, value: 50 },
      { time: day(3) / 1000, value: 50 },
      { time: day(3, 12) / 1000, value: 50 },
    ])
  })

  it('drops bad rows and keeps the later row of the same second', () => {
    const points = curvePoints(
      [[0, 5], [day(2), ''], [day(2), null], 'x', [day(2) + 100, 1], [day(2) + 900, 2], [day(9), 3]],
      new Date(day(1)).toISOString(),
      new Date(day(3)).toISOString(),
    )
    expect(points).toEqual([
      { time: day(1) / 1000, value: 0 },
      { time: day(2) / 1000, value: 2 },
      { time: day(3) / 1000, value: 2 },
    ])
  })

  it('without window bounds the zero point is one second before the first', () => {
    expect(curvePoints([[day(5), 7]], 'never', '')).toEqual([
      { time: day(5) / 1000 - 1, value: 0 },
      { time: day(5) / 1000, value: 7 },
    ])
    expect(curvePoints([], '', '')).toEqual([])
  })
})

describe('derived flags and formats', () => {
  it.each([
    [[700, 300], true],
    [[690, 310], false],
    [[], false],
  ])('positions %o: concentrated %s', (values, concentrated) => {
    const detail = { positions: values.map((position_value) => ({ position_value })) }
    expect(walletFlags(detail).concentrated).toBe(concentrated)
  })

  it('low-frequency rebalancing from 24 h of average holding, shown in days', () => {
    expect(walletFlags({ wallet: { avg_hold_hours: 36 } })).toMatchObject({ lowFrequency: true, holdDays: '1.5' })
    expect(walletFlags({ wallet: { avg_hold_hours: 23.9 } }).lowFrequency).toBe(false)
    expect(walletFlags({}).holdDays).toBe('—')
  })

  it.each([
    [0.000123456789, '0.00012346'],
    [91960.123, '91,960.12'],
    [null, '—'],
  ])('price %s → %s', (value, text) => {
    expect(formatPrice(value)).toBe(text)
  })

  it.each([
    ['open', 'long', '开多'],
    ['close', 'short', '平空'],
    ['liquidate', 'long', '观察多'],
    ['open', null, '新开仓'],
    ['reduce', undefined, '减仓'],
    ['liquidate', null, '观察'],
  ])('%s %s → %s', (action, side, label) => {
    expect(actionLabel(action, side)).toBe(label)
  })
})

describe('story titles', () => {
  it.each([
    [{ status: 'closed' }, '这笔持仓已结束'],
    [{ status: 'awaiting_update' }, '等待当前持仓快照确认'],
    [{ status: 'holding', actions: [{ action: 'open' }, { action: 'add' }] }, '先建仓，再加仓，仍在持有'],
    [{ status: 'other', actions: [{ action: 'open' }] }, '先建仓，持续观察，查看后续变化'],
    [{ status: 'holding', incomplete_start: true, actions: [{ action: 'add' }, { action: 'add' }] }, '已观察到 2 次增加，当前快照继续跟踪'],
    [{ status: 'holding', incomplete_start: true }, '已观察到变化，当前快照继续跟踪'],
  ])('%o → %s', (story, title) => {
    expect(storyTitle(story)).toBe(title)
  })
})

describe('alert form', () => {
  it.each([
    ['', ['open'], '请填写有效的金额'],
    ['1000000000001', ['open'], '请填写有效的金额'],
    ['-1', ['open'], '请填写有效的金额'],
    ['abc', ['open'], '请填写有效的金额'],
    ['0', ['open'], ''],
    ['1000000000000', ['close'], ''],
    ['10000', [], '至少选择一种动作'],
  ])('amount "%s" with %o → "%s"', (amount, kinds, error) => {
    expect(alertFormError(amount, kinds)).toBe(error)
  })
})

describe('public source links', () => {
  it.each([
    ['hyperliquid', EVM, `https://${SOURCE_HOSTS.hyperliquid}/explorer/address/${EVM}`],
    ['lighter', EVM, `https://${SOURCE_HOSTS.lighter}/explorer?address=${EVM}`],
    ['gtrade_base', EVM, `https://${SOURCE_HOSTS.gtrade_base}/open-trades/${EVM}`],
    ['veranta', EVM, `https://${SOURCE_HOSTS.veranta}/core/user-data?trader=${EVM}`],
    ['gmx_avalanche', EVM, `https://${SOURCE_HOSTS.gmx_avalanche}/address/${EVM}`],
    ['ostium', EVM, `https://${SOURCE_HOSTS.arbitrum}/address/${EVM}`],
    ['dydx', DYDX, `https://${SOURCE_HOSTS.dydx}/dydx/address/${DYDX}`],
    ['pacifica', PACIFICA, `https://${SOURCE_HOSTS.pacifica}/api/v1/positions?account=${PACIFICA}`],
    ['paradex', STARK, `https://${SOURCE_HOSTS.paradex}/v1/vaults/positions?address=${STARK}`],
  ])('%s', (platform, address, url) => {
    expect(walletSourceLink(platform, address)).toBe(url)
  })

  it.each([
    ['an invalid pair', 'paradex', EVM],
    ['an address that tries to name a host', 'hyperliquid', 'evil.example/@x'],
    ['an unknown platform', 'binance', EVM],
  ])('has no link for %s', (_, platform, address) => {
    expect(walletSourceLink(platform, address)).toBeNull()
  })

  it('every destination is HTTPS on a host of the table', () => {
    const hosts = new Set(Object.values(SOURCE_HOSTS))
    for (const [platform, address] of [['hyperliquid', EVM], ['dydx', DYDX], ['pacifica', PACIFICA], ['paradex', STARK], ['gmx', EVM]]) {
      const url = new URL(walletSourceLink(platform, address))
      expect(url.protocol).toBe('https:')
      expect(hosts.has(url.host)).toBe(true)
    }
  })
})
