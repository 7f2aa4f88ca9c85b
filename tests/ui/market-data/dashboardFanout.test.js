import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'

vi.mock('../../../ui/core/serviceClient.js', () => ({ serviceRequest: vi.fn() }))

let fanout
let channelsModule
let views
let sparklines
let intake
let events

beforeEach(async () => {
  vi.resetModules()
  localStorage.clear()
  events = []
  window.addEventListener('ombrix:dashboard', record)
  fanout = await import('../../../ui/market-data/dashboardFanout.js')
  channelsModule = await import('../../../ui/market-data/dashboardChannels.js')
  views = await import('../../../ui/market-data/publicViewCache.js')
  sparklines = await import('../../../ui/market-data/sparklines.js')
  intake = await import('../../../ui/market-data/smartMoneyIntake.js')
})

afterEach(() => window.removeEventListener('ombrix:dashboard', record))

function record(event) {
  events.push(event.detail)
}

const table = (entries) => new Map(Object.entries(entries).map(([name, data]) => [name, { version: 'v', data }]))

describe('channel composition', () => {
  it('sets sub-channels at their member paths without touching held data', () => {
    const parent = { as_of: 't', discoveries: { 15: { old: true } } }
    const held = table({
      smart: parent,
      'smart.home': { clues: [] },
      'smart.discoveries.60': { clues: [1] },
      'smart.feeds.important': { items: [] },
    })
    expect(channelsModule.composeChannel(held, 'smart')).toEqual({
      as_of: 't',
      home: { clues: [] },
      discoveries: { 15: { old: true }, 60: { clues: [1] } },
      feeds: { important: { items: [] } },
    })
    expect(parent).toEqual({ as_of: 't', discoveries: { 15: { old: true } } })
    expect(channelsModule.composeChannel(held, 'news')).toBeNull()
  })

  it('lists the channels of each tab', () => {
    expect(channelsModule.channelsForTab('market')).toEqual(['feeds', 'news.crypto', 'news.macro', 'news.archive'])
    for (const tab of ['ai', 'mine', 'coin', 'wallet']) expect(channelsModule.channelsForTab(tab)).toEqual([])
  })
})

describe('fan-out', () => {
  it('stores news, market, fear and sparks as shared views and announces the top-level names', () => {
    const macroItems = Array.from({ length: 14 }, (_, i) => ({ id: `m${i}` }))
    const rows = [
      { time: 1, open: 1, high: 1, low: 1, close: 1, volume: 1 },
      { time: 2, open: 1, high: 1, low: 1, close: 1, volume: 1 },
    ]
    const held = table({
      'news.crypto': { items: ['c'] },
      'news.macro': { items: macroItems, source: 'x' },
      market: {
        ratios: { BTCUSDT: { '1h': { rows: ['r1'] }, '4h': { rows: ['r4'] } } },
        liquidations: { ETHUSDT: { windows: {} } },
        flows: { '1h': { overview: {} } },
      },
      fear: { value: 20 },
      sparks: { BTCUSDT: { at: 5, rows }, ETHUSDT: { at: 5, rows: rows.slice(0, 1) } },
    })
    fanout.fanOutChannels(held, ['news.crypto', 'news.macro', 'market', 'fear', 'sparks'], false)
    expect(views.readPublicView('/v1/news/list?kind=crypto&limit=30')).toEqual({ items: ['c'] })
    expect(views.readPublicView('/v1/news/macro?limit=20').items).toHaveLength(14)
    expect(views.readPublicView('/v1/news/macro?limit=10')).toEqual({ items: macroItems.slice(0, 10), source: 'x' })
    expect(views.readPublicView('/market/longshort?symbol=BTCUSDT&period=4h')).toEqual({ rows: ['r4'] })
    expect(views.readPublicView('/market/liquidations?symbol=ETHUSDT')).toEqual({ windows: {} })
    expect(views.readPublicView('/market/fund-flows?period=1h')).toEqual({ overview: {} })
    expect(views.readPublicView('/fear-greed')).toEqual({ value: 20 })
    expect(sparklines.readSparkline('BTCUSDT')).toEqual({ at: 5, rows })
    expect(sparklines.readSparkline('ETHUSDT')).toBeNull()
    expect(localStorage.getItem('ombrix_c_spark:BTCUSDT')).toBeNull()
    expect(localStorage.getItem('ombrix_public_view:/fear-greed')).toBeNull()
    expect(events).toEqual([{ delayed: false, channels: ['news', 'market', 'fear', 'sparks'] }])
  })

  it('seeds the smart-money client with the changed sub-channels only', () => {
    const accepted = []
    const homes = []
    intake.connectSmartMoneyIntake({
      acceptPublicSnapshot: (path, value) => accepted.push([path, value]),
      acceptHomeInsights: (value) => homes.push(value),
    })
    const held = table({
      'smart.discoveries.60': { as_of: 'a', clues: [] },
      'smart.discoveries.240': { as_of: 'b', clues: [] },
      'smart.feeds.important': { items: [], has_more: false },
      'smart.home': { as_of: 'h', clues: [] },
      'ranks.verified': { items: [] },
    })
    fanout.fanOutChannels(held, ['smart.discoveries.60', 'smart.feeds.important', 'ranks.verified'], true)
    expect(accepted).toEqual([
      ['discover?window_min=60', { as_of: 'a', clues: [] }],
      [
        'feed?limit=30&min_amount=0&only_followed=false&only_open=false&only_verified=false&paged=true&sort=important',
        { items: [], has_more: false },
      ],
      ['leaderboard?tab=verified&limit=30&days=30', { items: [] }],
    ])
    expect(homes).toEqual([])
    fanout.fanOutChannels(held, ['smart'], false)
    expect(homes).toEqual([{ as_of: 'h', clues: [] }])
    expect(events.map((event) => event.delayed)).toEqual([true, false])
    expect(events[0].channels).toEqual(['smart', 'ranks'])
  })

  it('holds smart-money snapshots until the client connects, and drops them on sign-out', () => {
    const held = table({ 'smart.discoveries.60': { as_of: 'a' }, 'smart.home': { as_of: 'h' } })
    fanout.fanOutChannels(held, ['smart'], false)
    const accepted = []
    intake.connectSmartMoneyIntake({ acceptPublicSnapshot: (path) => accepted.push(path), acceptHomeInsights: () => accepted.push('home') })
    expect(accepted).toEqual(['discover?window_min=60', 'home'])

    intake.connectSmartMoneyIntake(null)
    fanout.fanOutChannels(held, ['smart'], false)
    window.dispatchEvent(new Event('ombrix:unauth'))
    const later = []
    intake.connectSmartMoneyIntake({ acceptPublicSnapshot: (path) => later.push(path), acceptHomeInsights: () => later.push('home') })
    expect(later).toEqual([])
  })
})
