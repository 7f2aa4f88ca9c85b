// The decoder and the view test: every damaged payload is refused with the message the user reads,
// before anything of it could be drawn.
import { describe, expect, it } from 'vitest'
import {
  MAP_ERRORS,
  base64TextLength,
  decodeBase64,
  decodeMapView,
  isValidMapView,
  mapViewKey,
} from '../../../ui/market/liquidation/mapView.js'
import { base64, makeView, notionalText } from './liquidationFixtures.js'

const damaged = (changes, options) => ({ ...makeView(options), ...changes })
const truncated = (text, by = 1) => text.slice(0, text.length - by)

describe('decodeMapView', () => {
  it('decodes cells column after column, notionals little-endian', () => {
    const view = makeView({ cols: 3, rows: 2, heatAt: (c, r) => c * 10 + r })
    const decoded = decodeMapView(view)
    expect(decoded.cols).toBe(3)
    expect(decoded.rows).toBe(2)
    expect([...decoded.heat]).toEqual([0, 1, 10, 11, 20, 21])
    expect([...decoded.notional]).toEqual([0, 1000, 10000, 11000, 20000, 21000])
    expect([...decoded.gaps]).toEqual([0, 0, 0])
  })

  it('takes the largest grid and a view without notionals', () => {
    const decoded = decodeMapView(makeView({ cols: 720, rows: 300, notional: false }))
    expect(decoded.heat.length).toBe(216000)
    expect(decoded.notional).toBeNull()
  })

  it('reads the gap flags per column', () => {
    expect([...decodeMapView(makeView({ cols: 3, gaps: [false, true, 'yes'] })).gaps]).toEqual([0, 1, 0])
  })

  const bad = [
    ['no object', null, MAP_ERRORS.format],
    ['cols above 720', damaged({ cols: 721 }), MAP_ERRORS.format],
    ['rows of zero', damaged({ rows: 0 }), MAP_ERRORS.format],
    ['fractional cols', damaged({ cols: 3.5 }), MAP_ERRORS.format],
    ['cols as text', damaged({ cols: '4' }), MAP_ERRORS.format],
    ['one time missing', damaged({ time_ms: [1, 2, 3] }), MAP_ERRORS.format],
    ['edges not rows + 1', damaged({ price_edges: [3, 2, 1] }), MAP_ERRORS.format],
    ['mark prices missing', damaged({ mark_prices: undefined }), MAP_ERRORS.format],
    ['times not increasing', damaged({ time_ms: [1, 2, 2, 3] }), MAP_ERRORS.coordinates],
    ['a time that is null (NaN in JSON)', damaged({ time_ms: [1, null, 3, 4] }), MAP_ERRORS.coordinates],
    ['two equal neighbouring edges', damaged({ price_edges: [110, 100, 100, 90] }), MAP_ERRORS.coordinates],
    ['edges increasing', damaged({ price_edges: [90, 100, 105, 110] }), MAP_ERRORS.coordinates],
    ['an edge of zero', damaged({ price_edges: [3, 2, 1, 0] }), MAP_ERRORS.coordinates],
    ['a mark price of NaN', damaged({ mark_prices: [100, NaN, 100, 100] }), MAP_ERRORS.coordinates],
    ['a negative mark price', damaged({ mark_prices: [100, -1, 100, 100] }), MAP_ERRORS.coordinates],
    ['no heat text', damaged({ heat_u8: undefined }), MAP_ERRORS.heatLength],
    ['heat one character short', damaged({ heat_u8: truncated(makeView().heat_u8) }), MAP_ERRORS.heatLength],
    ['heat one byte short', damaged({ heat_u8: base64(new Uint8Array(11)) }), MAP_ERRORS.heatLength],
    ['heat one byte long', damaged({ heat_u8: base64(new Uint8Array(13)) }), MAP_ERRORS.heatLength],
    ['heat with a character outside Base64', damaged({ heat_u8: 'AAAA*AAAAAAA' }), MAP_ERRORS.heatLength],
    ['heat with white space', damaged({ heat_u8: 'AAAA AAAAAAA' }), MAP_ERRORS.heatLength],
    ['heat with padding inside', damaged({ heat_u8: 'AA==AAAAAAAA' }), MAP_ERRORS.heatLength],
    ['notional one float short', damaged({ notional_f32le: notionalText(new Array(11).fill(1)) }), MAP_ERRORS.notionalLength],
    ['notional truncated text', damaged({ notional_f32le: truncated(makeView().notional_f32le, 4) }), MAP_ERRORS.notionalLength],
    ['a NaN notional', damaged({ notional_f32le: notionalText([1, 2, NaN, 4, 5, 6, 7, 8, 9, 10, 11, 12]) }), MAP_ERRORS.notionalValue],
    ['an infinite notional', damaged({ notional_f32le: notionalText([...new Array(11).fill(1), Infinity]) }), MAP_ERRORS.notionalValue],
    ['a negative notional', damaged({ notional_f32le: notionalText([...new Array(11).fill(1), -0.5]) }), MAP_ERRORS.notionalValue],
  ]
  it.each(bad)('refuses %s', (_, view, message) => {
    expect(() => decodeMapView(view)).toThrow(message)
  })

  it('takes a negative zero notional as zero', () => {
    expect(() => decodeMapView(damaged({ notional_f32le: notionalText([-0, ...new Array(11).fill(1)]) }))).not.toThrow()
  })
})

describe('decodeBase64', () => {
  it.each([
    ['', []],
    ['AQ==', [1]],
    ['AQI=', [1, 2]],
    ['AQID', [1, 2, 3]],
    ['/+8=', [255, 239]],
  ])('decodes %j', (text, bytes) => {
    expect([...decodeBase64(text)]).toEqual(bytes)
  })

  it.each(['AQ=', 'AQ=A', 'A===', '=AAA', 'AQ-_', 'AQIDé==='])('refuses %j', (text) => {
    expect(decodeBase64(text)).toBeNull()
  })

  it('gives the text length of a byte count', () => {
    expect([0, 1, 2, 3, 4, 216000].map(base64TextLength)).toEqual([0, 4, 4, 4, 8, 288000])
  })
})

describe('isValidMapView', () => {
  it('accepts a consistent view and keys it by source, symbol and range', () => {
    const view = makeView({ source: 'okx', symbol: '1000PEPEUSDT', window: '7d' })
    expect(isValidMapView(view)).toBe(true)
    expect(mapViewKey(view)).toBe('okx:1000PEPEUSDT:7d')
  })

  it.each([
    ['an unknown exchange', { source: 'kraken' }],
    ['an unknown range', { window: '1h' }],
    ['a lower-case symbol', { symbol: 'btcUSDT' }],
    ['a symbol without USDT', { symbol: 'BTCUSD' }],
    ['a base asset of 28 characters', { symbol: `${'A'.repeat(28)}USDT` }],
    ['no data time', { asof_ms: 0 }],
    ['a data time that is not a number', { asof_ms: '1700000000000' }],
    ['no grid (a status-only answer)', { heat_u8: undefined }],
    ['heat one character short', { heat_u8: truncated(makeView().heat_u8) }],
    ['notionals that are not text', { notional_f32le: 12 }],
    ['a grid that does not decode', { price_edges: [110, 100, 100, 90] }],
  ])('refuses %s', (_, changes) => {
    expect(isValidMapView({ ...makeView(), ...changes })).toBe(false)
  })

  it('accepts notionals that are null', () => {
    expect(isValidMapView({ ...makeView(), notional_f32le: null })).toBe(true)
  })
})
