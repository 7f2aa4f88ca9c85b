import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { series } from './candlesFixtures.js'

const NOW = 1_800_000_000_000
const HOUR = 3_600_000
let snapshots

beforeEach(async () => {
  vi.resetModules()
  vi.useFakeTimers({ now: NOW })
  localStorage.clear()
  snapshots = await import('../../../ui/market-data/candleSnapshots.js')
})

afterEach(() => {
  vi.useRealTimers()
})

const stored = () => JSON.parse(localStorage.getItem('ombrix-candle-snapshots-v1') ?? '{}')

describe('snapshot store', () => {
  it('keeps the 12 newest series and drops entries older than 24 hours on the next write', () => {
    const store = {}
    for (let i = 0; i < 14; i += 1) store[`S${i}USDT:1h`] = { at: NOW - i * HOUR, rows: series(2) }
    store['OLDUSDT:1h'] = { at: NOW - 25 * HOUR, rows: series(2) }
    store['FUTUREUSDT:1h'] = { at: NOW + HOUR, rows: series(2) }
    localStorage.setItem('ombrix-candle-snapshots-v1', JSON.stringify(store))

    snapshots.writeCandleSnapshot(localStorage, 'NEWUSDT:15m', { at: NOW - 30 * 60_000, rows: series(3) })

    const keys = Object.keys(stored())
    expect(keys).toHaveLength(12)
    expect(keys[0]).toBe('S0USDT:1h')
    expect(keys).toContain('NEWUSDT:15m')
    expect(keys).not.toContain('S11USDT:1h')
    expect(keys).not.toContain('OLDUSDT:1h')
    expect(keys).not.toContain('FUTUREUSDT:1h')
  })

  it('drops stored series that fail the series test on write, so they never push out a valid one', () => {
    const store = {}
    for (let i = 0; i < 11; i += 1) store[`S${i}USDT:1h`] = { at: NOW - (i + 5) * HOUR, rows: series(2) }
    const [row] = series(1)
    store['DUPUSDT:1h'] = { at: NOW - HOUR, rows: [row, row] }
    store['HIGHUSDT:1h'] = { at: NOW - 2 * HOUR, rows: [{ ...row, high: row.close / 2 }] }
    store['EMPTYUSDT:1h'] = { at: NOW - 3 * HOUR, rows: [] }
    store['TEXTUSDT:1h'] = { at: NOW - 4 * HOUR, rows: 'broken' }
    localStorage.setItem('ombrix-candle-snapshots-v1', JSON.stringify(store))

    snapshots.writeCandleSnapshot(localStorage, 'NEWUSDT:15m', { at: NOW, rows: series(3) })

    const keys = Object.keys(stored())
    expect(keys).toHaveLength(12)
    expect(keys).toContain('S10USDT:1h')
    for (const key of ['DUPUSDT:1h', 'HIGHUSDT:1h', 'EMPTYUSDT:1h', 'TEXTUSDT:1h']) expect(keys).not.toContain(key)
  })

  it('offers a snapshot up to 24 hours old, never an older, future or invalid one', () => {
    const store = {
      'A:1h': { at: NOW - 23 * HOUR, rows: series(2) },
      'B:1h': { at: NOW - 24 * HOUR - 1, rows: series(2) },
      'C:1h': { at: NOW + 1, rows: series(2) },
      'D:1h': { at: NOW, rows: [series(1)[0], series(1)[0]] },
    }
    localStorage.setItem('ombrix-candle-snapshots-v1', JSON.stringify(store))
    expect(snapshots.readCandleSnapshot(localStorage, 'A:1h')?.rows).toHaveLength(2)
    for (const key of ['B:1h', 'C:1h', 'D:1h']) expect(snapshots.readCandleSnapshot(localStorage, key)).toBeNull()
  })

  it('reduces rows to the six record fields and ignores an invalid series', () => {
    const rows = series(2).map((row) => ({ ...row, closed: true, extra: 'x' }))
    snapshots.writeCandleSnapshot(localStorage, 'A:1h', { at: NOW, rows })
    snapshots.writeCandleSnapshot(localStorage, 'B:1h', { at: NOW, rows: [] })
    snapshots.writeCandleSnapshot(localStorage, 'C:1h', { at: Number.NaN, rows: series(2) })
    expect(Object.keys(stored())).toEqual(['A:1h'])
    expect(Object.keys(stored()['A:1h'].rows[0])).toEqual(['time', 'open', 'high', 'low', 'close', 'volume'])
  })

  it('reads a corrupt store as empty and rewrites it', () => {
    localStorage.setItem('ombrix-candle-snapshots-v1', '{not json')
    expect(snapshots.readCandleSnapshot(localStorage, 'A:1h')).toBeNull()
    snapshots.writeCandleSnapshot(localStorage, 'A:1h', { at: NOW, rows: series(2) })
    expect(Object.keys(stored())).toEqual(['A:1h'])
  })

  it('survives a storage that refuses writes', () => {
    const failing = { getItem: () => null, setItem: () => { throw new Error('QuotaExceededError') } }
    expect(() => snapshots.writeCandleSnapshot(failing, 'A:1h', { at: NOW, rows: series(2) })).not.toThrow()
  })

  it('writes queued snapshots one per idle period, oldest first, keeping at most 12 pending', async () => {
    const setItem = vi.spyOn(localStorage, 'setItem')
    for (let i = 0; i < 14; i += 1) snapshots.storeCandleSnapshot(localStorage, `S${i}USDT:1h`, { at: NOW, rows: series(2) })
    expect(setItem).not.toHaveBeenCalled()
    expect(snapshots.pendingSnapshotCount()).toBe(12)
    await vi.advanceTimersByTimeAsync(50)
    expect(setItem).toHaveBeenCalledTimes(1)
    expect(Object.keys(stored())).toEqual(['S2USDT:1h'])
    await vi.advanceTimersByTimeAsync(50 * 11)
    expect(setItem).toHaveBeenCalledTimes(12)
    expect(Object.keys(stored())).toHaveLength(12)
    setItem.mockRestore()
  })
})
