import { describe, expect, it, beforeEach } from 'vitest'
import { quoteStatus, quoteStatusLabel } from '../../../ui/market-data/quoteStatus.js'
import { stampQuote, startQuoteSession, currentQuoteSession } from '../../../ui/market-data/quoteSession.js'

const NOW = 1_000_000

function received(record, msAgo) {
  return stampQuote(record, NOW - msAgo)
}

describe('quote status', () => {
  beforeEach(() => startQuoteSession())

  it.each([
    ['no record', null, 'unavailable'],
    ['null price', { price: null, status: 'ready', age_seconds: 0 }, 'unavailable'],
    ['100 s old, received 30 s ago', { price: 1, age_seconds: 100 }, 'delayed', 30_000],
    ['100 s old, just received', { price: 1, age_seconds: 100 }, 'ready', 0],
    ['250 s old, received 60 s ago', { price: 1, age_seconds: 250 }, 'stale', 60_000],
    ['status stale, just received', { price: 1, status: 'stale', age_seconds: 0 }, 'stale', 0],
    ['status unknown', { price: 1, status: 'unknown', age_seconds: 0 }, 'unknown', 0],
    ['no age', { price: 1 }, 'unknown', 0],
    ['age as text', { price: 1, age_seconds: '3' }, 'unknown', 0],
    ['data-status block aged past fresh', { price: 1, age_seconds: 0, data_status: { contract_version: 1, state: 'ready', age_seconds: 10, fresh_seconds: 30, max_age_seconds: 300 } }, 'delayed', 25_000],
  ])('%s → %s', (_, record, expected, msAgo) => {
    const value = record && msAgo !== undefined ? received(record, msAgo) : record
    expect(quoteStatus(value, NOW)).toBe(expected)
  })

  it('a record from an earlier quote session reads cached whatever its age, until received again', () => {
    const record = received({ price: 1, age_seconds: 0 }, 0)
    const oldSession = currentQuoteSession()
    startQuoteSession()
    expect(record._quote_session).toBe(oldSession)
    expect(quoteStatus(record, NOW)).toBe('cached')
    expect(quoteStatus(stampQuote(record, NOW), NOW)).toBe('ready')
  })

  it('a restored record without stamps reads cached', () => {
    expect(quoteStatus({ price: 1, age_seconds: 0 }, NOW)).toBe('cached')
  })

  it('a stale status wins over an old session', () => {
    const record = received({ price: 1, status: 'stale' }, 0)
    startQuoteSession()
    expect(quoteStatus(record, NOW)).toBe('stale')
  })
})

describe('quote status label', () => {
  beforeEach(() => startQuoteSession())

  it('is empty for a ready quote', () => {
    expect(quoteStatusLabel(received({ price: 1, age_seconds: 1, data_at: '2026-01-01T09:05:00' }, 0), NOW)).toBe('')
  })

  it.each([
    [{ price: 1, status: 'stale', data_at: '2026-01-01T09:05:00' }, '最后报价 · 09:05'],
    [{ price: 1, age_seconds: 200, data_at: '2026-01-01T23:59:30' }, '报价延迟 · 23:59'],
    [{ price: 1, status: 'unknown', data_at: 'not a date' }, '报价时间待确认'],
    [{ price: null }, '等待报价'],
    [{ price: 1, data_status: { contract_version: 1, state: 'partial', age_seconds: 1, fresh_seconds: 60, max_age_seconds: 600 } }, '部分可用'],
  ])('%o → %s', (record, label) => {
    expect(quoteStatusLabel(received(record, 0), NOW)).toBe(label)
  })

  it('reads cached after a new session', () => {
    const record = received({ price: 1, age_seconds: 0 }, 0)
    startQuoteSession()
    expect(quoteStatusLabel(record, NOW)).toBe('缓存报价 · 待更新')
  })
})
