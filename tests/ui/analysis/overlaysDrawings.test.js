import { describe, expect, it } from 'vitest'
import { chooseDrawings, drawingsForTimeframe, hasDrawingsFor, translatedLabels } from '../../../ui/analysis/overlays/structureDrawings.js'
import { isPlanItem } from '../../../ui/analysis/overlays/planItems.js'
import { focusRange } from '../../../ui/analysis/overlays/focusStructure.js'
import { candleRows } from './chartFixtures.js'

const record = (school, drawings) => ({ school, packet: { school, drawings } })

describe('plan items are left to the plan cards', () => {
  it.each([
    [{ role: '价格预案', label: 'x' }, true],
    [{ structure_id: 'ps-1' }, true],
    [{ kind: 'stop_loss' }, true],
    [{ type: 'Take_Profit' }, true],
    [{ kind: 'target-zone' }, true],
    [{ purpose: 'entry zone' }, true],
    [{ kind: 'entryway' }, false],
    [{ label: '入场区' }, true],
    [{ title: '结构风险' }, true],
    [{ label: 'TP2' }, true],
    [{ label: 'Stop Loss' }, true],
    [{ label: 'SLOPE' }, false],
    [{ points: [{ label: '目标' }] }, true],
    [{ label: '需求区', kind: 'order_block' }, false],
    ['not an object', true],
  ])('%j → %s', (item, expected) => {
    expect(isPlanItem(item)).toBe(expected)
  })
})

describe('choosing the drawings', () => {
  const base = {
    timeframe: '1h',
    paths: [{ points: [{ time: 30, price: 1 }, { time: 10, price: 2 }], label: '笔' }],
    regions: [{ from_time: 20, to_time: 40, high: 2, low: 1, label: '止损区' }],
    levels: [{ price: 3, role: '价格预案' }, { price: 4, label: '支撑' }],
    markers: [{ time: 20, price: 1, label: 'BOS' }],
  }

  it('joint schools drop every plan item and collect the focus times', () => {
    const chosen = chooseDrawings(record('ICT/SMC', base))
    expect(chosen.drawings.regions).toEqual([])
    expect(chosen.drawings.levels.map((l) => l.price)).toEqual([4])
    expect(chosen.drawings.focus_times).toEqual([10, 20, 30])
  })

  it('other schools drop only price-plan items', () => {
    const chosen = chooseDrawings(record('缠论', base))
    expect(chosen.drawings.regions).toHaveLength(1)
    expect(chosen.drawings.levels).toHaveLength(1)
  })

  it('joint schools use the innermost interpretation', () => {
    const nested = { ...base, interpretation: { ...base, timeframe: '4h', interpretation: { ...base, timeframe: '15m' } } }
    expect(chooseDrawings(record('道氏', nested)).drawings.timeframe).toBe('15m')
  })

  it('labels pass the vocabulary rewrite', () => {
    const rewrite = (drawings, packet) => ({ ...drawings, caption: `${packet.school}:${drawings.paths.length}` })
    expect(chooseDrawings(record('缠论', base), rewrite).drawings.caption).toBe('缠论:1')
  })

  it('labels and point labels can be passed through the translation', () => {
    const translated = translatedLabels(base, (text) => `T(${text})`)
    expect(translated.paths[0].label).toBe('T(笔)')
    expect(translated.levels[1].label).toBe('T(支撑)')
    expect(translated.paths[0].points[0]).toEqual({ time: 30, price: 1 })
    expect(base.paths[0].label).toBe('笔')
  })

  it('with "缠论" drawings for 1h, a 4h chart shows nothing', () => {
    const chosen = chooseDrawings(record('缠论', base))
    expect(hasDrawingsFor(chosen, '1h')).toBe(true)
    expect(hasDrawingsFor(chosen, '4h')).toBe(false)
  })

  it('joint multi-timeframe drawings serve 15m too, without paths found on a finer timeframe', () => {
    const drawings = {
      ...base,
      analysis_scope: 'multi_timeframe',
      paths: [
        { points: [], source_timeframe: '5m', label: 'fine' },
        { points: [], source_timeframe: '1h', label: 'coarse' },
        { points: [], source_timeframe: '5m', role: '视角结构', label: 'view' },
        { points: [], label: 'none' },
      ],
    }
    const chosen = chooseDrawings(record('ICT/SMC', drawings))
    const on15m = drawingsForTimeframe(chosen, '15m')
    expect(on15m.timeframe).toBe('15m')
    expect(on15m.paths.map((p) => p.label)).toEqual(['coarse', 'view', 'none'])
    expect(drawingsForTimeframe(chosen, '4h').paths.map((p) => p.label)).toEqual(['view', 'none'])
  })

  it('no packet drawings, or an empty list, means no drawings', () => {
    expect(chooseDrawings({ packet: { drawings: [] } })).toBeNull()
    expect(hasDrawingsFor(chooseDrawings(record('缠论', { timeframe: '1h' })), '1h')).toBe(false)
  })
})

describe('focus structure', () => {
  const rows = candleRows(300)
  it('shows the structure up to the newest bar with at least 28 bars', () => {
    const range = focusRange({ drawings: { focus_times: [rows[250].time, 12345] }, rows, paneWidth: 800, labelWidth: 60 })
    expect(range.from).toBe(299 - 59)
    expect(range.to).toBeCloseTo(299 + (74 * 59) / (800 - 74))
    const recent = focusRange({ drawings: { focus_times: [rows[295].time] }, rows, paneWidth: 800, labelWidth: 60 })
    expect(recent.from).toBe(299 - 28)
  })

  it('does nothing when no focus time is a bar time', () => {
    expect(focusRange({ drawings: { focus_times: [1] }, rows, paneWidth: 800, labelWidth: 60 })).toBeNull()
  })
})
