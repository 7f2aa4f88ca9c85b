import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { storedDashboardRecords } from '../../support/dashboardRecords.js'
import { IDBFactory } from 'fake-indexeddb'
import { controllableService, flush } from './candlesServiceFake.js'

const service = vi.hoisted(() => ({ current: null }))
const session = vi.hoisted(() => ({ token: 'tok-1', email: 'a@example.com' }))
vi.mock('../../../ui/core/serviceClient.js', () => ({
  serviceRequest: (path, options) => service.current.request(path, options),
}))
vi.mock('../../../ui/core/session.js', () => ({
  currentToken: () => session.token,
  accountKey: () => `${session.email}:${session.token}`,
}))

const DAY = 86_400_000
let feed
let views
let events

function query(call) {
  const params = new URL(call.path, 'http://x').searchParams
  return { channels: params.get('channels').split(','), versions: JSON.parse(params.get('versions')) }
}

async function load({ withDatabase = true, honourAbort = true } = {}) {
  vi.resetModules()
  if (withDatabase) globalThis.indexedDB = new IDBFactory()
  else delete globalThis.indexedDB
  service.current = controllableService({ honourAbort })
  feed = await import('../../../ui/market-data/dashboardFeed.js')
  views = await import('../../../ui/market-data/publicViewCache.js')
}

const onDashboard = (event) => events.push(event.detail)

beforeEach(() => {
  localStorage.clear()
  session.token = 'tok-1'
  events = []
  window.addEventListener('ombrix:dashboard', onDashboard)
})

afterEach(() => {
  feed?.stopDashboard()
  setDashboardTabHome()
  window.removeEventListener('ombrix:dashboard', onDashboard)
})

function setDashboardTabHome() {
  feed?.setDashboardTab('home')
}

const news = (title) => ({ items: [{ id: title, title }] })

describe('dashboard polling', () => {
  it('asks for the channels of the visible tab and none on other tabs', async () => {
    await load()
    feed.startDashboard()
    await vi.waitFor(() => expect(service.current.calls).toHaveLength(1))
    expect(query(service.current.calls[0])).toEqual({
      channels: ['feeds', 'news.crypto', 'news.macro', 'smart.home', 'sparks'],
      versions: {},
    })
    expect(service.current.calls[0].options).toMatchObject({ auth: true, timeout: 8000 })

    feed.setDashboardTab('smart')
    await vi.waitFor(() => expect(service.current.calls).toHaveLength(2))
    expect(query(service.current.calls[1]).channels).toEqual(['smart.discoveries.60', 'smart.feeds.important'])

    feed.setDashboardTab('ai')
    await flush()
    expect(service.current.calls).toHaveLength(2)
    expect(service.current.calls[1].aborted).toBe(true)
  })

  it('discards a late answer after a tab switch and polls the new tab at once', async () => {
    await load({ honourAbort: false })
    feed.startDashboard()
    await vi.waitFor(() => expect(service.current.calls).toHaveLength(1))
    feed.setDashboardTab('market')
    await vi.waitFor(() => expect(service.current.calls).toHaveLength(2))
    expect(query(service.current.calls[1]).channels).toEqual(['feeds', 'news.crypto', 'news.macro', 'news.archive'])

    service.current.calls[0].resolve({ channels: { 'news.crypto': { version: 'h1', data: news('late') } } })
    await flush()
    expect(feed.dashboardChannel('news')).toBeNull()
    expect(events).toEqual([])

    service.current.calls[1].resolve({
      channels: { 'news.archive': { version: 'a1', data: { items: [], has_more: false } } },
      delayed_channels: [],
    })
    await vi.waitFor(() => expect(events).toHaveLength(1))
    expect(events[0]).toEqual({ delayed: false, channels: ['news'] })
    expect(views.readPublicView('/v1/news/archive?limit=30')).toEqual({ items: [], has_more: false })
  })

  it('sends the versions it holds and keeps channels the service left out', async () => {
    await load()
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] })
    try {
      feed.startDashboard()
      await vi.waitFor(() => expect(service.current.calls).toHaveLength(1))
      service.current.calls[0].resolve({
        channels: {
          'news.crypto': { version: 'c1', data: news('first') },
          feeds: { version: 'f1', data: { liquidations: { items: [] }, trades: { items: [] } } },
          market: { version: 'ignored', data: {} },
          'news.macro': { version: 'm0', data: null },
        },
        delayed_channels: ['smart.home'],
      })
      await vi.waitFor(() => expect(events).toHaveLength(1))
      expect(events[0]).toEqual({ delayed: true, channels: ['feeds', 'news'] })
      expect(feed.dashboardChannel('market')).toBeNull()
      await vi.advanceTimersByTimeAsync(5500)
      expect(service.current.calls).toHaveLength(2)
      expect(query(service.current.calls[1]).versions).toEqual({ feeds: 'f1', 'news.crypto': 'c1' })
      service.current.calls[1].resolve({ channels: {}, delayed_channels: [] })
      await vi.advanceTimersByTimeAsync(0)
      expect(feed.dashboardChannel('news')).toEqual({ crypto: news('first') })
    } finally {
      vi.useRealTimers()
    }
  })

  it('backs off after failures up to 120 s and recovers after a success', async () => {
    await load()
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] })
    try {
      feed.startDashboard()
      await vi.waitFor(() => expect(service.current.calls).toHaveLength(1))
      const fail = async (index) => {
        service.current.calls[index].reject(Object.assign(new Error('HTTP 502'), { status: 502 }))
        await vi.advanceTimersByTimeAsync(0)
      }
      await fail(0)
      expect(feed.dashboardStatus()).toMatchObject({ failures: 1, delayed: true })
      await vi.advanceTimersByTimeAsync(9_999)
      expect(service.current.calls).toHaveLength(1)
      await vi.advanceTimersByTimeAsync(1_001)
      expect(service.current.calls).toHaveLength(2)
      await fail(1)
      expect(feed.dashboardStatus().failures).toBe(2)
      await vi.advanceTimersByTimeAsync(22_000)
      expect(service.current.calls).toHaveLength(3)
      service.current.calls[2].resolve({ channels: {} })
      await vi.advanceTimersByTimeAsync(0)
      expect(feed.dashboardStatus()).toMatchObject({ failures: 0, delayed: false })
    } finally {
      vi.useRealTimers()
    }
  })

  it.each([
    [0, 5000],
    [1, 10000],
    [2, 20000],
    [3, 40000],
    [4, 80000],
    [5, 120000],
    [9, 120000],
  ])('waits %i failures → %i ms (plus up to 10 %)', async (failures, base) => {
    await load()
    expect(feed.pollDelay(failures, () => 0)).toBe(base)
    expect(feed.pollDelay(failures, () => 0.999999)).toBe(Math.round(base * 1.0999999))
  })

  it('discards an answer that arrives after the account changed', async () => {
    await load({ honourAbort: false })
    feed.startDashboard()
    await vi.waitFor(() => expect(service.current.calls).toHaveLength(1))
    session.token = 'tok-other'
    service.current.calls[0].resolve({ channels: { 'news.crypto': { version: 'c1', data: news('old account') } } })
    await flush()
    expect(feed.dashboardChannel('news')).toBeNull()
    expect(events).toEqual([])
  })

  it('aborts the poll while the page is hidden and polls at once when it shows again', async () => {
    await load()
    feed.startDashboard()
    await vi.waitFor(() => expect(service.current.calls).toHaveLength(1))
    const visibility = vi.spyOn(document, 'visibilityState', 'get').mockReturnValue('hidden')
    document.dispatchEvent(new Event('visibilitychange'))
    expect(service.current.calls[0].aborted).toBe(true)
    await flush()
    expect(service.current.calls).toHaveLength(1)
    visibility.mockReturnValue('visible')
    document.dispatchEvent(new Event('visibilitychange'))
    await vi.waitFor(() => expect(service.current.calls).toHaveLength(2))
    visibility.mockRestore()
  })

  it('does not poll without a sign-in token and stops on sign-out', async () => {
    await load()
    session.token = null
    await feed.startDashboard()
    expect(service.current.calls).toHaveLength(0)
    session.token = 'tok-2'
    feed.startDashboard()
    await vi.waitFor(() => expect(service.current.calls).toHaveLength(1))
    window.dispatchEvent(new Event('ombrix:unauth'))
    expect(service.current.calls[0].aborted).toBe(true)
    expect(feed.dashboardStatus().running).toBe(false)
  })
})

function putRecords(records) {
  return new Promise((resolve, reject) => {
    const request = indexedDB.open('ombrix-public-dashboard', 1)
    request.onupgradeneeded = () => request.result.createObjectStore('channels', { keyPath: 'name' })
    request.onsuccess = () => {
      const db = request.result
      const transaction = db.transaction('channels', 'readwrite')
      for (const record of records) transaction.objectStore('channels').put(record)
      transaction.oncomplete = () => {
        db.close()
        resolve()
      }
      transaction.onerror = () => reject(transaction.error)
    }
    request.onerror = () => reject(request.error)
  })
}


const legacyEnvelope = (ts = Date.now()) =>
  JSON.stringify({
    ts,
    data: {
      'news.crypto': { version: 'old-c', data: news('from-envelope') },
      fear: { version: 'old-f', data: { value: 55, classification: 'Neutral' } },
      unknown: { version: 'x', data: 1 },
    },
  })

describe('dashboard restart cache', () => {
  it('moves the older envelope into IndexedDB, fans it out and deletes the envelope', async () => {
    await load()
    localStorage.setItem('ombrix_public_dashboard_v1', legacyEnvelope())
    session.token = null // hydrate only
    await feed.startDashboard()
    expect(events[0]).toEqual({ delayed: false, channels: ['news', 'fear'] })
    expect(views.readPublicView('/v1/news/list?kind=crypto&limit=30')).toEqual(news('from-envelope'))
    expect(views.readPublicView('/fear-greed')).toEqual({ value: 55, classification: 'Neutral' })
    expect(localStorage.getItem('ombrix_public_dashboard_v1')).toBeNull()
    const records = await storedDashboardRecords()
    expect(records.map((record) => record.name).sort()).toEqual(['fear', 'news.crypto'])
    expect(records[0].value).toHaveProperty('version')
    expect(Number.isFinite(records[0].saved_at)).toBe(true)
  })

  it('keeps the envelope when IndexedDB is unavailable and still uses its channels', async () => {
    await load({ withDatabase: false })
    localStorage.setItem('ombrix_public_dashboard_v1', legacyEnvelope())
    session.token = null
    await feed.startDashboard()
    expect(feed.dashboardChannel('news')).toEqual({ crypto: news('from-envelope') })
    expect(localStorage.getItem('ombrix_public_dashboard_v1')).not.toBeNull()
  })

  it('prefers stored records over the envelope and ignores a record saved 8 days ago', async () => {
    await load()
    const now = Date.now()
    await putRecords([
      { name: 'news.crypto', value: { version: 'db-c', data: news('from-db') }, saved_at: now - DAY },
      { name: 'news.macro', value: { version: 'db-m', data: news('too-old') }, saved_at: now - 8 * DAY },
      { name: 'sparks', value: { version: 'db-s', data: {} }, saved_at: now + DAY },
      { name: 'smart.home', value: { version: '', data: {} }, saved_at: now },
    ])
    localStorage.setItem('ombrix_public_dashboard_v1', legacyEnvelope())
    session.token = null
    await feed.startDashboard()
    expect(feed.dashboardChannel('news')).toEqual({ crypto: news('from-db') })
    expect(feed.dashboardChannel('sparks')).toBeNull()
    expect(feed.dashboardChannel('smart')).toBeNull()
    const records = await storedDashboardRecords()
    expect(records.find((record) => record.name === 'news.crypto').saved_at).toBe(now - DAY)
  })

  it('ignores an envelope older than 7 days', async () => {
    await load()
    localStorage.setItem('ombrix_public_dashboard_v1', legacyEnvelope(Date.now() - 8 * DAY))
    session.token = null
    await feed.startDashboard()
    expect(feed.dashboardChannel('news')).toBeNull()
    expect(events).toEqual([])
  })

  it('writes polled channels to the store so that a restart hydrates from it', async () => {
    await load()
    feed.startDashboard()
    await vi.waitFor(() => expect(service.current.calls).toHaveLength(1))
    service.current.calls[0].resolve({ channels: { 'news.macro': { version: 'm1', data: news('macro') } } })
    await vi.waitFor(async () => expect((await storedDashboardRecords()).map((record) => record.name)).toEqual(['news.macro']))
    feed.stopDashboard()
    expect(feed.dashboardChannel('news')).toBeNull()

    const database = globalThis.indexedDB
    vi.resetModules()
    globalThis.indexedDB = database
    feed = await import('../../../ui/market-data/dashboardFeed.js')
    session.token = null
    await feed.startDashboard()
    expect(feed.dashboardChannel('news')).toEqual({ macro: news('macro') })
  })
})
