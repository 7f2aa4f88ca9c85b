// Event list and broadcast rules: clustering, macro and liquidation items, interleaving with smart-money
// items, de-duplication, feature picking and the rotation/selection rules.
import { describe, expect, it, vi } from 'vitest'
import {
  buildBroadcast,
  buildEventList,
  canonicalUrl,
  eventTag,
  macroHint,
  majorLiquidations,
  pickFeature,
  relativeAge,
} from '../../../ui/market/broadcast/eventList.js'
import { createRotation, rebuildSelection } from '../../../ui/market/broadcast/broadcastRotation.js'

const NOW = Date.parse('2026-05-14T12:00:00Z')
const H = 3_600_000
const news = (id, hoursAgo, fields = {}) => ({
  id,
  title: `标题 ${id}`,
  summary: '摘要',
  url: `https://news.example.com/a/${id}`,
  source: 'PANews',
  topic: 'project',
  published_ms: NOW - hoursAgo * H,
  related_sources: [],
  ...fields,
})
const liquidation = (id, notional, minutesAgo, side = 'long') => ({ id, symbol: 'BTCUSDT', side, ts_ms: NOW - minutesAgo * 60_000, notional_usd: notional, exchange: 'binance' })

describe('canonicalUrl', () => {
  it.each([
    ['https://www.site.com/a/b/?utm_source=x&id=3#frag', 'site.com/a/b?id=3'],
    ['http://site.com/a?UTM_Medium=1&fbclid=2&gclid=3', 'site.com/a'],
    ['javascript:alert(1)', ''],
    ['not a url', ''],
  ])('%s → %s', (url, expected) => expect(canonicalUrl(url)).toBe(expected))
})

describe('relativeAge', () => {
  it.each([
    [30_000, '刚刚'],
    [5 * 60_000, '5分钟前'],
    [2.5 * H, '2小时前'],
    [-60_000, '刚刚'],
  ])('%i ms → %s', (age, text) => expect(relativeAge(NOW - age, NOW)).toBe(text))
})

describe('news clustering', () => {
  it('joins items sharing a canonical URL and drops price, roundup and old items', () => {
    const list = buildEventList(
      [
        news('a', 1, { url: 'https://news.example.com/x?utm_source=t' }),
        news('b', 2, { url: 'https://www.news.example.com/x/' }),
        news('c', 1, { topic: 'price' }),
        news('d', 25),
      ],
      [],
      [],
      NOW,
    )
    expect(list.map((item) => item.id)).toEqual(['news:a'])
    expect(list[0].reports).toHaveLength(2)
  })

  it.each([
    [5, 1],
    [7, 2],
  ])('security items %i hours apart with the same actor form %i cluster(s)', (gap, count) => {
    const items = [
      news('s1', 0.5, { topic: 'security', title: 'Radiant 遭攻击，损失 450 万美元' }),
      news('s2', 0.5 + gap, { topic: 'security', title: 'Radiant 遭黑客攻击后暂停借贷' }),
    ]
    expect(buildEventList(items, [], [], NOW).filter((item) => item.kind === 'news')).toHaveLength(count)
  })

  it('never joins by actor when the title says it is another attack', () => {
    const items = [
      news('s1', 1, { topic: 'security', title: 'Radiant 遭攻击' }),
      news('s2', 2, { topic: 'security', title: 'Radiant 再次遭攻击' }),
    ]
    expect(buildEventList(items, [], [], NOW)).toHaveLength(2)
  })
})

describe('macro and liquidation items', () => {
  const macro = (id, fields) => ({ id, title: `事件 ${id}`, date: '2026-05-14', time: '20:30', ...fields })
  it('puts an event 30 minutes ahead first with its countdown, then a published one', () => {
    const list = buildEventList(
      [news('n', 1)],
      [
        macro('p', { status: 'published', actual: '3.1%', forecast: '3.0%', release_at: new Date(NOW - 10 * 60_000).toISOString(), pin_until: new Date(NOW + H).toISOString() }),
        macro('s', { status: 'scheduled', release_at: new Date(NOW + 30 * 60_000).toISOString() }),
        macro('far', { status: 'scheduled', release_at: new Date(NOW + 3 * H).toISOString() }),
      ],
      [],
      NOW,
    )
    expect(list.map((item) => item.id)).toEqual(['macro:s', 'macro:p', 'news:n'])
    expect(list[0].badge).toBe('30分钟后')
    expect(list[1].summary).toBe('实际 3.1% · 预期 3.0%')
  })

  it.each([
    [999_999, 5, false],
    [1_000_000, 61, false],
    [1_000_000, 59, true],
  ])('liquidation of %i USD %i minutes old listed: %s', (notional, minutes, listed) => {
    expect(buildEventList([], [], [liquidation('l', notional, minutes)], NOW).length > 0).toBe(listed)
    expect(majorLiquidations([liquidation('l', notional, minutes)], NOW).length > 0).toBe(listed)
  })

  it('formats large liquidation amounts in 万 and 亿', () => {
    const [small, big] = buildEventList([], [], [liquidation('a', 2_345_678, 1), liquidation('b', 123_456_789, 2, 'short')], NOW)
    expect(small.summary).toMatch(/^234\.57万 USD · binance · 1分钟前$/)
    expect(big.title).toBe('BTC 空单大额爆仓')
    expect(big.summary).toMatch(/^1\.23亿 USD/)
    expect(eventTag(big)).toBe('爆仓')
  })

  it.each([
    ['美国 CPI 年率', '高于预期通常偏利空，低于预期通常偏利好。'],
    ['美联储议息会议', '首日通常不公布决议，重点看随后声明和发布会。'],
    ['非农就业人数', '就业偏强或抑制降息预期；偏弱需警惕衰退风险。'],
    ['零售销售', '关注实际值与预期的差距，并结合政策及市场反应。'],
  ])('hint for %s', (title, hint) => expect(macroHint({ title })).toBe(hint))
})

describe('buildBroadcast', () => {
  const clue = (symbol, minutesAgo) => ({ id: `clue-${symbol}`, kind: 'same_direction', symbol, direction: 'long', amount_usd: 2_000_000, window_min: 60, latest_at: new Date(NOW - minutesAgo * 60_000).toISOString() })
  const action = (id) => ({
    id,
    identity: { name: `名人${id}`, status: 'confirmed', review_due_at: new Date(NOW + 30 * 24 * H).toISOString() },
    platform: 'hyperliquid',
    address: `0x${'a'.repeat(39)}${id}`,
    action: 'open',
    action_text: '开多',
    side: 'long',
    symbol: 'ETH',
    amount_usd: 500_000,
    ended_at: new Date(NOW - 10 * 60_000).toISOString(),
  })

  it('interleaves event, action, event, clue and stops at 20', () => {
    const manyNews = Array.from({ length: 30 }, (_, i) => news(`n${i}`, 0.1 + i * 0.5, { url: `https://news.example.com/u${i}` }))
    const list = buildBroadcast(manyNews, [], [], [clue('BTC', 5), clue('SOL', 6)], [action('1'), action('2'), action('3')], NOW)
    expect(list).toHaveLength(20)
    expect(list.slice(0, 4).map((item) => item.kind)).toEqual(['news', 'wallet_action', 'news', 'same_direction'])
    expect(list[1].tag).toBe('人物钱包')
    expect(list[3].tag).toBe('钱包线索')
  })

  it('names a wallet action in the interface language', async () => {
    const i18n = await import('../../../ui/i18n/index.js')
    await i18n.setLanguage('en')
    try {
      const [item] = buildBroadcast([], [], [], [], [action('1')], NOW)
      expect(item.heading).toBe('名人1 · Open long ETH')
    } finally {
      await i18n.setLanguage('zh-Hans')
    }
  })

  it.each([
    ['a suspected identity', { identity: { name: '某人', status: 'suspected', review_due_at: new Date(NOW + H).toISOString() } }],
    ['an identity past its review date', { identity: { name: '某人', status: 'confirmed', review_due_at: new Date(NOW - H).toISOString() } }],
    ['an address of another platform', { address: 'not-an-address' }],
    ['an action older than an hour', { ended_at: new Date(NOW - 61 * 60_000).toISOString() }],
    ['a zero amount', { amount_usd: 0 }],
  ])('leaves out a wallet action with %s', (_, change) => {
    expect(buildBroadcast([], [], [], [], [{ ...action('9'), ...change }], NOW)).toEqual([])
  })

  it('drops an item whose heading equals an earlier one apart from white space', () => {
    const list = buildBroadcast(
      [news('a', 1, { title: '同一 标题' }), news('b', 2, { title: '同一标题', url: 'https://other.example.com/b' })],
      [],
      [],
      [],
      [],
      NOW,
    )
    expect(list.map((item) => item.id)).toEqual(['news:a'])
  })

  it('keeps only the first clue per symbol and only fresh ones', () => {
    const list = buildBroadcast([], [], [], [clue('BTC', 5), { ...clue('BTC', 6), id: 'dup' }, clue('ETH', 90)], [], NOW)
    expect(list.map((item) => item.id)).toEqual(['clue-BTC'])
  })
})

describe('pickFeature', () => {
  const list = ['a', 'b', 'c', 'd', 'e'].map((id) => ({ id }))
  it.each([
    [0, 'a', ['b', 'c', 'd']],
    [4, 'e', ['a', 'b', 'c']],
    [-1, 'e', ['a', 'b', 'c']],
    [7, 'c', ['d', 'e', 'a']],
  ])('index %i features %s', (index, feature, teasers) => {
    const picked = pickFeature(list, index)
    expect(picked.feature.id).toBe(feature)
    expect(picked.teasers.map((item) => item.id)).toEqual(teasers)
  })
  it('gives nothing for an empty list and at most length − 1 teasers', () => {
    expect(pickFeature([], 3).feature).toBeNull()
    expect(pickFeature([{ id: 'x' }, { id: 'y' }], 0).teasers.map((item) => item.id)).toEqual(['y'])
  })
})

describe('rotation and selection', () => {
  const ids = (...names) => names.map((id) => ({ id }))
  it.each([
    ['keeps the featured item at its new index', ids('a', 'b', 'c'), ids('x', 'b', 'c'), 1, null, 1, 'x'],
    ['falls back to the first item when the featured one left', ids('a', 'b'), ids('c', 'd'), 1, null, 0, 'c'],
    ['forgets a pending jump that left the list', ids('a'), ids('a'), 0, 'gone', 0, null],
    ['no jump without a previous feature', [], ids('a', 'b'), 0, null, 0, null],
  ])('%s', (_, previous, next, index, pending, wantIndex, wantJump) => {
    expect(rebuildSelection(previous, next, index, pending)).toEqual({ index: wantIndex, pendingJump: wantJump })
  })

  it('advances every 12 s only while allowed and honours pauses', () => {
    let clock = 0
    let allowed = true
    const advance = vi.fn()
    const rotation = createRotation({ canRotate: () => allowed, advance, now: () => clock })
    clock = 11_000
    expect(rotation.tick()).toBe(false)
    clock = 12_000
    expect(rotation.tick()).toBe(true)
    allowed = false
    clock = 30_000
    expect(rotation.tick()).toBe(false)
    allowed = true
    rotation.pause(50_000)
    clock = 40_000
    expect(rotation.tick()).toBe(false)
    clock = 50_000
    expect(rotation.tick()).toBe(true)
    expect(advance).toHaveBeenCalledTimes(2)
  })
})
