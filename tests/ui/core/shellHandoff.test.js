import { beforeEach, describe, expect, test } from 'vitest'
import {
  evaluateHandoff,
  writeHandoff,
  takeHandoffRecord,
  HANDOFF_KEY,
} from '../../../ui/core/reloadHandoff.js'

const NOW = 1_800_000_000_000
const OWNER = 'ada@example.com'
const record = (fields = {}) => ({ symbol: 'ETHUSDT', owner: OWNER, at: NOW - 10_000, ...fields })
const evaluate = (value, options = {}) => evaluateHandoff(value, { owner: OWNER, isReload: true, now: NOW, ...options })

describe('reload hand-off validity', () => {
  test('a fresh record of the same account restores symbol and context', () => {
    const context = { tab: 'ai', scrollY: 120, timeframe: '1h' }
    expect(evaluate(record({ context }))).toEqual({ symbol: 'ETHUSDT', context })
  })

  test.each([
    ['a page load that is not a reload', record(), { isReload: false }],
    ['a record 60 s old', record({ at: NOW - 60_000 }), {}],
    ['a record from the future', record({ at: NOW + 1 }), {}],
    ['a record for another e-mail', record({ owner: 'eve@example.com' }), {}],
    ['a record while signed out', record(), { owner: null }],
    ['a record with a text time', record({ at: String(NOW) }), {}],
    ['a record with an invalid symbol', record({ symbol: 'ethusdt' }), {}],
    ['nothing', null, {}],
  ])('ignores %s', (_, value, options) => {
    expect(evaluate(value, options)).toBeNull()
  })

  test('a record just under 60 s still counts', () => {
    expect(evaluate(record({ at: NOW - 59_999 }))?.symbol).toBe('ETHUSDT')
  })

  test('a context written for another symbol is dropped, the symbol stays', () => {
    expect(evaluate(record({ context: { symbol: 'BTCUSDT', tab: 'ai' } }))).toEqual({ symbol: 'ETHUSDT', context: null })
  })
})

describe('hand-off storage', () => {
  beforeEach(() => sessionStorage.clear())

  test('the record is read once and removed', () => {
    writeHandoff({ symbol: 'SOLUSDT', owner: OWNER, context: { tab: 'market', scrollY: 0 } }, NOW)
    expect(JSON.parse(sessionStorage.getItem(HANDOFF_KEY))).toMatchObject({ symbol: 'SOLUSDT', at: NOW })
    expect(takeHandoffRecord()).toMatchObject({ symbol: 'SOLUSDT', owner: OWNER, context: { tab: 'market' } })
    expect(takeHandoffRecord()).toBeNull()
  })

  test('an unreadable record reads as nothing and is removed', () => {
    sessionStorage.setItem(HANDOFF_KEY, '{broken')
    expect(takeHandoffRecord()).toBeNull()
    expect(sessionStorage.getItem(HANDOFF_KEY)).toBeNull()
  })
})
