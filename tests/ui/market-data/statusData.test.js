import { describe, expect, it } from 'vitest'
import { dataStatusState, dataStatusLabel, dataStatusReasons } from '../../../ui/market-data/dataStatus.js'

const block = (fields) => ({ contract_version: 1, state: 'ready', age_seconds: 10, fresh_seconds: 60, max_age_seconds: 600, ...fields })

describe('data-status state', () => {
  it.each([
    ['no block', undefined, 0, 'unknown'],
    ['contract version 2', block({ contract_version: 2 }), 0, 'unknown'],
    ['contract version as text', block({ contract_version: '1' }), 0, 'unknown'],
    ['state unavailable passes through', block({ state: 'unavailable' }), 0, 'unavailable'],
    ['state stale passes through even when young', block({ state: 'stale', age_seconds: 0 }), 0, 'stale'],
    ['state unknown passes through', block({ state: 'unknown' }), 0, 'unknown'],
    ['missing age', block({ age_seconds: undefined }), 0, 'unknown'],
    ['age not a number', block({ age_seconds: 'soon' }), 0, 'unknown'],
    ['fresh', block({}), 0, 'ready'],
    ['fresh plus extra age beyond fresh', block({}), 51_000, 'delayed'],
    ['negative extra age counts as none', block({}), -1e9, 'ready'],
    ['beyond max age', block({ age_seconds: 601 }), 0, 'stale'],
    ['partial within max age', block({ state: 'partial', age_seconds: 100 }), 0, 'partial'],
    ['partial beyond max age reads stale', block({ state: 'partial', age_seconds: 500 }), 200_000, 'stale'],
  ])('%s → %s', (_, value, extra, expected) => {
    expect(dataStatusState(value, extra)).toBe(expected)
  })
})

describe('data-status age that is not a finite number', () => {
  it.each([
    ['an empty text', ''],
    ['false', false],
    ['true', true],
    ['an empty array', []],
    ['an array of one number', [5]],
    ['a numeric text', '12'],
    ['null', null],
    ['infinity', Number.POSITIVE_INFINITY],
  ])('%s reads unknown, never ready', (_, age) => {
    expect(dataStatusState(block({ age_seconds: age }), 0)).toBe('unknown')
    expect(dataStatusLabel({ data_status: block({ age_seconds: age }) })).toBe('时间待确认')
  })
})

describe('data-status label', () => {
  it.each([
    [{ data_status: block({}) }, '正常'],
    [{ data_status: block({ state: 'partial' }) }, '部分可用'],
    [{ data_status: block({ age_seconds: 61 }) }, '数据延迟'],
    [{ data_status: block({ age_seconds: 601 }) }, '数据已过期'],
    [{ data_status: block({ state: 'unavailable' }) }, '暂不可用'],
    [{ data_status: block({ state: 'unavailable' }), tracked: 0 }, '尚未追踪'],
    [{ status: 'fresh' }, '正常'],
    [{ status: 'partial' }, '部分可用'],
    [{ status: 'not_tracked' }, '暂不可用'],
    [{ status: 'not_tracked', tracked: 0 }, '尚未追踪'],
    [{ status: 'whatever' }, '时间待确认'],
    [null, '时间待确认'],
  ])('%o → %s', (record, label) => {
    expect(dataStatusLabel(record)).toBe(label)
  })

  it('ages the block by the extra milliseconds', () => {
    expect(dataStatusLabel({ data_status: block({}) }, 60_000)).toBe('数据延迟')
  })
})

describe('data-status reasons', () => {
  it.each([
    [{ reason_codes: ['budget_exhausted', 'no_such_code', 'source_partial'] }, '采集配额等待 · 部分样本有效'],
    [{ reason_codes: ['toString', 'constructor'] }, ''],
    [{ reason_codes: 'source_private' }, ''],
    [{}, ''],
    [null, ''],
  ])('%o → %s', (value, text) => {
    expect(dataStatusReasons(value)).toBe(text)
  })
})

describe('service texts that are names of object members', () => {
  it.each(['constructor', 'toString', '__proto__', 'hasOwnProperty'])('a status %s reads unknown', (status) => {
    expect(dataStatusLabel({ status })).toBe('时间待确认')
    expect(dataStatusReasons({ reason_codes: [status, 'not_tracked'] })).toBe('尚未追踪')
  })
})
