// The cached map views: memory and IndexedDB (fake-indexeddb) with the 6-view and 8 MiB limits, the
// 10-minute age limit, the older local-storage fallback, and a database that is absent or never answers.
import { IDBFactory } from 'fake-indexeddb'
import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import {
  DATABASE_NAME,
  LEGACY_PREFIX,
  memoryKeys,
  readCachedMapView,
  readLegacyMapView,
  readMemoryMapView,
  resetMapViewStore,
  storeMapView,
  viewByteEstimate,
} from '../../../ui/market/liquidation/mapViewStore.js'
import { makeView } from './liquidationFixtures.js'

const SYMBOLS = ['BTCUSDT', 'ETHUSDT', 'SOLUSDT', 'XRPUSDT', 'DOGEUSDT', 'BNBUSDT', 'ADAUSDT', 'TRXUSDT']
const NOW = 1_800_000_000_000

function storedKeys() {
  return new Promise((resolve, reject) => {
    const request = indexedDB.open(DATABASE_NAME, 1)
    request.onsuccess = () => {
      const db = request.result
      const all = db.transaction('views', 'readonly').objectStore('views').getAllKeys()
      all.onsuccess = () => {
        db.close()
        resolve(all.result.sort())
      }
      all.onerror = () => reject(all.error)
    }
    request.onerror = () => reject(request.error)
  })
}

function putRaw(record) {
  return new Promise((resolve, reject) => {
    const request = indexedDB.open(DATABASE_NAME, 1)
    request.onupgradeneeded = () => request.result.createObjectStore('views', { keyPath: 'key' })
    request.onsuccess = () => {
      const db = request.result
      const transaction = db.transaction('views', 'readwrite')
      transaction.objectStore('views').put(record)
      transaction.oncomplete = () => {
        db.close()
        resolve()
      }
      transaction.onerror = () => reject(transaction.error)
    }
  })
}

beforeEach(() => {
  resetMapViewStore()
  globalThis.indexedDB = new IDBFactory()
  localStorage.clear()
})

afterEach(() => {
  resetMapViewStore()
})

describe('map view store', () => {
  it('keeps a view in memory and in IndexedDB across a restart', async () => {
    const view = makeView()
    expect(await storeMapView(view, NOW)).toBe(true)
    expect(readMemoryMapView('binance:BTCUSDT:24h', NOW + 1000)).toBe(view)
    resetMapViewStore() // a new page: memory gone, the database remains
    expect(readMemoryMapView('binance:BTCUSDT:24h', NOW + 1000)).toBeNull()
    expect(await readCachedMapView('binance:BTCUSDT:24h', NOW + 1000)).toEqual(view)
    expect(memoryKeys()).toEqual(['binance:BTCUSDT:24h'])
  })

  it('estimates the bytes of a view from its texts and columns', () => {
    const view = makeView({ cols: 4, rows: 3 })
    expect(viewByteEstimate(view)).toBe(view.heat_u8.length + view.notional_f32le.length + 320 + 16_384)
  })

  it('refuses views that fail the view test, and status-only answers', async () => {
    expect(await storeMapView({ ...makeView(), price_edges: [1, 1, 1, 1] }, NOW)).toBe(false)
    expect(await storeMapView({ ...makeView(), heat_u8: undefined, status: 'warming' }, NOW)).toBe(false)
    expect(memoryKeys()).toEqual([])
  })

  it('a full store keeps the six newest views', async () => {
    for (const [i, symbol] of SYMBOLS.entries()) await storeMapView(makeView({ symbol }), NOW + i)
    const newest = SYMBOLS.slice(2).map((symbol) => `binance:${symbol}:24h`)
    expect(memoryKeys()).toEqual(newest)
    expect(await storedKeys()).toEqual([...newest].sort())
  })

  it('a full store keeps at most 8 MiB: five views of 720 × 300 with amounts', async () => {
    const large = SYMBOLS.slice(0, 6).map((symbol) => makeView({ symbol, cols: 720, rows: 300 }))
    expect(viewByteEstimate(large[0])).toBeGreaterThan(1_500_000)
    for (const [i, view] of large.entries()) await storeMapView(view, NOW + i)
    const newest = SYMBOLS.slice(1, 6).map((symbol) => `binance:${symbol}:24h`)
    expect(memoryKeys()).toEqual(newest)
    expect(await storedKeys()).toEqual([...newest].sort())
  })

  it('drops entries older than 10 minutes, from the future or under another key', async () => {
    await storeMapView(makeView(), NOW)
    expect(readMemoryMapView('binance:BTCUSDT:24h', NOW + 600_000)).not.toBeNull()
    expect(readMemoryMapView('binance:BTCUSDT:24h', NOW + 600_001)).toBeNull()
    resetMapViewStore()
    expect(await readCachedMapView('binance:BTCUSDT:24h', NOW - 1)).toBeNull()
    await putRaw({ key: 'okx:BTCUSDT:24h', data: makeView(), saved_at: NOW, bytes: 1 })
    expect(await readCachedMapView('okx:BTCUSDT:24h', NOW)).toBeNull()
  })

  it('the next write removes unusable records from the database', async () => {
    await putRaw({ key: 'binance:ETHUSDT:24h', data: makeView({ symbol: 'ETHUSDT' }), saved_at: NOW - 700_000, bytes: 1 })
    await putRaw({ key: 'binance:SOLUSDT:24h', data: { ...makeView({ symbol: 'SOLUSDT' }), cols: 9 }, saved_at: NOW, bytes: 1 })
    await storeMapView(makeView(), NOW)
    expect(await storedKeys()).toEqual(['binance:BTCUSDT:24h'])
  })
})

describe('without a usable database', () => {
  it('works from memory when IndexedDB is absent', async () => {
    delete globalThis.indexedDB
    const view = makeView()
    expect(await storeMapView(view, NOW)).toBe(false)
    expect(await readCachedMapView('binance:BTCUSDT:24h', NOW)).toBe(view)
    resetMapViewStore()
    expect(await readCachedMapView('binance:BTCUSDT:24h', NOW)).toBeNull()
  })

  it('gives up on an open that never answers after a second and tries again next time', async () => {
    let opens = 0
    globalThis.indexedDB = { open: () => (opens += 1, {}) }
    const started = Date.now()
    expect(await readCachedMapView('binance:BTCUSDT:24h', NOW)).toBeNull()
    expect(Date.now() - started).toBeGreaterThanOrEqual(990)
    globalThis.indexedDB = { open: () => { opens += 1; throw new Error('blocked by policy') } }
    expect(await readCachedMapView('binance:BTCUSDT:24h', NOW)).toBeNull()
    expect(opens).toBe(2)
  })

  it('reads the older local-storage entry with the same limits', () => {
    const view = makeView()
    localStorage.setItem(`${LEGACY_PREFIX}binance:BTCUSDT:24h`, JSON.stringify({ saved_at: NOW, data: view }))
    expect(readLegacyMapView('binance:BTCUSDT:24h', NOW + 1000)).toEqual(view)
    expect(readLegacyMapView('binance:BTCUSDT:24h', NOW + 600_001)).toBeNull()
    expect(readLegacyMapView('okx:BTCUSDT:24h', NOW)).toBeNull()
    localStorage.setItem(`${LEGACY_PREFIX}okx:BTCUSDT:24h`, '{not json')
    expect(readLegacyMapView('okx:BTCUSDT:24h', NOW)).toBeNull()
  })
})
