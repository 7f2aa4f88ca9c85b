// The dashboard feed and the candle and logo loaders against the real local service: the feed
// polls /v1/public-dashboard for the home channels, fans them out, sends the versions it holds so
// the service leaves unchanged channels out, persists the channels in IndexedDB (fake-indexeddb
// under Node) and hydrates from it after a restart; other tabs ask for their own channels; candles
// page back with `before`; the service's logo table passes the logo filter.
//
// Run: node tests/integration/dashboard.mjs   (after `make build`; OMBRIX_DEVSERVICE overrides the binary)
// Vue reads `document` when it loads: load it before the page globals are installed.
import 'vue'
import 'fake-indexeddb/auto'
import { test, before, after } from 'node:test'
import assert from 'node:assert/strict'
import { rm } from 'node:fs/promises'
import { register } from 'node:module'
import { installPageGlobals } from './recoveryPage.mjs'
import { registerAccount, serviceApi, startLocalService } from '../support/localService.mjs'
import { storedDashboardRecords } from '../support/dashboardRecords.js'

register('./virtualModules.mjs', import.meta.url)

const HOME_CHANNELS = ['feeds', 'news.crypto', 'news.macro', 'smart.home', 'sparks']

let service
let session
let feed
let store
let views
let sparklines
let intake
const seenPaths = []
const dashboardEvents = []
const smartSnapshots = []
const homeInsights = []

function api(path, options) {
  return serviceApi(service.base, path, options)
}

async function signIn() {
  const { email, token } = await registerAccount(service.base, { prefix: 'dashboard' })
  session.storeToken(token)
  session.setAccountEmail(email)
  return token
}

function dashboardQuery(channels, versions = {}) {
  return `/v1/public-dashboard?channels=${encodeURIComponent(channels.join(','))}&versions=${encodeURIComponent(JSON.stringify(versions))}`
}


async function waitFor(condition, what, limitMs = 10_000) {
  const deadline = Date.now() + limitMs
  for (;;) {
    if (await condition()) return
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`)
    await new Promise((resolveWait) => setTimeout(resolveWait, 20))
  }
}

function setPageVisible(visible) {
  document.visibilityState = visible ? 'visible' : 'hidden'
  document.dispatchEvent(new Event('visibilitychange'))
}

before(async () => {
  service = await startLocalService()
  installPageGlobals(service.base, (path) => seenPaths.push(path))
  session = await import('../../ui/core/session.js')
  feed = await import('../../ui/market-data/dashboardFeed.js')
  store = await import('../../ui/market-data/dashboardStore.js')
  views = await import('../../ui/market-data/publicViewCache.js')
  sparklines = await import('../../ui/market-data/sparklines.js')
  intake = await import('../../ui/market-data/smartMoneyIntake.js')
  intake.connectSmartMoneyIntake({
    acceptPublicSnapshot: (path, record) => smartSnapshots.push([path, record]),
    acceptHomeInsights: (record) => homeInsights.push(record),
  })
  window.addEventListener('ombrix:dashboard', (event) => dashboardEvents.push(event.detail))
})

after(async () => {
  feed?.stopDashboard()
  await service?.stop()
  if (service) await rm(service.dataDir, { recursive: true, force: true })
})

test('the home poll fans the channels out and persists them, and a restart hydrates from the store', async () => {
  const token = await signIn()
  await feed.startDashboard()
  assert.ok(seenPaths.includes('/api/v1/public-dashboard'), 'the feed polled the dashboard')

  const [first] = dashboardEvents
  assert.ok(first, 'the poll announced its channels')
  assert.deepEqual([...first.channels].sort(), ['feeds', 'news', 'smart', 'sparks'])

  const news = feed.dashboardChannel('news')
  assert.ok(Array.isArray(news.crypto.items) && news.crypto.items.length > 0, 'crypto news items')
  assert.ok(Array.isArray(news.macro.items) && news.macro.items.length > 0, 'macro events')
  assert.ok(news.macro.items.some((event) => Date.parse(event.release_at) > Date.now()), 'a macro event lies ahead')
  assert.deepEqual(views.readPublicView('/v1/news/list?kind=crypto&limit=30'), news.crypto)
  assert.ok(views.readPublicView('/v1/news/macro?limit=10').items.length <= 10)

  const feeds = feed.dashboardChannel('feeds')
  assert.ok(Array.isArray(feeds.liquidations.items) && Array.isArray(feeds.trades.items), 'liquidation and trade feeds')

  const spark = sparklines.readSparkline('BTCUSDT')
  assert.ok(spark && spark.rows.length >= 2, 'the BTCUSDT sparkline came with the sparks channel')
  assert.equal(homeInsights.length, 1, 'the home insights went to the smart-money client')
  assert.ok(Array.isArray(homeInsights[0].clues) && homeInsights[0].as_of)

  await waitFor(async () => (await storedDashboardRecords()).length === HOME_CHANNELS.length, 'the channels in IndexedDB')
  const records = await storedDashboardRecords()
  assert.deepEqual(records.map((record) => record.name).sort(), [...HOME_CHANNELS].sort())

  // The versions held leave every unchanged channel out of the answer.
  const versions = Object.fromEntries(records.map((record) => [record.name, record.value.version]))
  const unchanged = await api(dashboardQuery(HOME_CHANNELS, versions), { token })
  const repeated = Object.keys(unchanged.channels ?? {}).filter(
    (name) => unchanged.channels[name]?.version === versions[name],
  )
  assert.deepEqual(repeated, [], 'no channel comes back with the version the client holds')

  // Restart with the page hidden (no poll): the channels come back from IndexedDB.
  feed.stopDashboard()
  assert.equal(feed.dashboardChannel('news'), null)
  store.resetDashboardStore()
  dashboardEvents.length = 0
  document.visibilityState = 'hidden'
  const pollsBefore = seenPaths.filter((path) => path === '/api/v1/public-dashboard').length
  await feed.startDashboard()
  assert.equal(seenPaths.filter((path) => path === '/api/v1/public-dashboard').length, pollsBefore, 'no poll while hidden')
  assert.deepEqual(feed.dashboardChannel('news'), news, 'news hydrated from IndexedDB')
  assert.deepEqual([...dashboardEvents[0].channels].sort(), ['feeds', 'news', 'smart', 'sparks'])
  setPageVisible(true)
  await waitFor(() => seenPaths.filter((path) => path === '/api/v1/public-dashboard').length > pollsBefore, 'a poll once visible')
})

test('the market and smart tabs poll their own channels', async () => {
  dashboardEvents.length = 0
  feed.setDashboardTab('market')
  await waitFor(() => views.readPublicView('/v1/news/archive?limit=30') !== null, 'the news archive')
  const archive = views.readPublicView('/v1/news/archive?limit=30')
  assert.ok(Array.isArray(archive.items) && typeof archive.has_more === 'boolean')

  feed.setDashboardTab('smart')
  await waitFor(() => smartSnapshots.some(([path]) => path === 'discover?window_min=60'), 'the 60-minute discovery')
  await waitFor(
    () => smartSnapshots.some(([path]) => path.startsWith('feed?') && path.endsWith('&sort=important')),
    'the important feed page',
  )
  const [, discovery] = smartSnapshots.find(([path]) => path === 'discover?window_min=60')
  assert.ok(Array.isArray(discovery.clues) && discovery.as_of)
  feed.setDashboardTab('ai')
})

test('every known channel is served with a version, and the answer needs a sign-in', async () => {
  const token = session.currentToken()
  const all = [
    'feeds', 'market', 'news', 'smart', 'sparks', 'ranks', 'fear', 'news.crypto', 'news.macro', 'news.archive',
    'smart.home', 'smart.discoveries.60', 'smart.discoveries.240', 'smart.discoveries.1440',
    'smart.feeds.important', 'smart.feeds.latest', 'ranks.verified',
  ]
  const answer = await api(dashboardQuery(all), { token })
  for (const name of all) {
    const entry = answer.channels[name]
    assert.ok(entry && entry.version !== '' && entry.version != null && entry.data != null, `channel ${name}`)
  }
  assert.ok(Array.isArray(answer.delayed_channels))
  const market = answer.channels.market.data
  assert.ok(market.ratios.BTCUSDT['1h'].rows, 'long/short ratios per symbol and period')
  assert.ok(market.liquidations.BTCUSDT.windows, 'liquidation totals per symbol')
  assert.ok(market.flows['1h'].overview, 'fund flows per period')
  assert.equal(typeof answer.channels.fear.data.value, 'number')
  await assert.rejects(api(dashboardQuery(['fear'])), /401/)
})

test('candles page back with `before` and the logo table passes the filter', async () => {
  const { loadCandles } = await import('../../ui/market-data/candleLoader.js')
  const { serviceRequest } = await import('../../ui/core/serviceClient.js')
  const rows = await loadCandles('BTCUSDT', '1h')
  assert.ok(rows.length > 1)
  const oldest = rows[0].time
  const older = await serviceRequest(`/klines?symbol=BTCUSDT&interval=1h&limit=100&before=${oldest}`)
  assert.ok(older.length > 0 && older.every((row) => row.time < oldest), 'older candles only')

  const icons = await import('../../ui/market-data/coinIcons.js')
  const raw = await serviceRequest('/market/coin-icons')
  const kept = icons.filterLogoTable(raw.logos)
  assert.ok(Object.keys(kept).length > 0, 'the service offers logos on the allowed hosts')
  await icons.refreshCoinIcons()
  const [firstKey] = Object.keys(kept)
  assert.equal(icons.coinIconCandidates(`${firstKey}USDT`)[0], kept[firstKey])
})
