import { describe, expect, it } from 'vitest'
import { macroCalendar } from '../../../ui/market/macroCalendar.js'
import { overviewLineColour, overviewPoints } from '../../../ui/market/overviewSeries.js'

const NOW = Date.parse('2026-03-04T12:00:00Z')
const iso = (offsetMs) => new Date(NOW + offsetMs).toISOString()
const H = 3_600_000

describe('macro calendar rule', () => {
  const events = [
    { id: 'later', status: 'scheduled', release_at: iso(30 * H), date: '2026-03-05', time: '21:30' },
    { id: 'soon', status: 'scheduled', release_at: iso(2 * H), date: '2026-03-04', time: '22:00' },
    { id: 'pinned-old', status: 'published', pin_until: iso(H), published_at: iso(-3 * H), release_at: iso(-3 * H), date: '2026-03-04', time: '17:00' },
    { id: 'pinned-new', status: 'published', pin_until: iso(H), published_at: iso(-H), release_at: iso(-H), date: '2026-03-04', time: '19:00' },
    { id: 'unpinned', status: 'published', pin_until: iso(-1), release_at: iso(-7 * H), date: '2026-03-04', time: '13:00' },
    { id: 'awaiting', status: 'scheduled', release_at: iso(-2 * H), date: '2026-03-04', time: '18:00' },
    { id: 'too-old', status: 'scheduled', release_at: iso(-25 * H), date: '2026-03-03', time: '11:00' },
    { id: 'meeting-past', status: 'scheduled', source_date: '2026-03-03', date: '2026-03-03', display_timezone: 'America/New_York' },
    { id: 'meeting-today', status: 'scheduled', source_date: '2026-03-04', date: '2026-03-04', display_timezone: 'America/New_York' },
  ]

  it('keeps pinned releases first (newest first), then the rest by date and time', () => {
    const kept = macroCalendar(events, NOW)
    expect(kept.map((event) => event.id)).toEqual(['pinned-new', 'pinned-old', 'meeting-today', 'awaiting', 'soon', 'later'])
    expect(kept.find((event) => event.id === 'awaiting').status).toBe('awaiting_official_result')
  })

  it('an undated event is judged by the date in its own zone', () => {
    const lateUtc = Date.parse('2026-03-05T02:00:00Z') // still March 4 in New York
    const kept = macroCalendar([{ id: 'm', source_date: '2026-03-04', display_timezone: 'America/New_York' }], lateUtc)
    expect(kept).toHaveLength(1)
    expect(macroCalendar([{ id: 'm', source_date: '2026-03-04', display_timezone: 'Asia/Shanghai' }], lateUtc)).toHaveLength(0)
  })

  it('tolerates junk', () => {
    expect(macroCalendar(null, NOW)).toEqual([])
    expect(macroCalendar([null, 3, 'x'], NOW)).toEqual([])
  })
})

describe('overview chart series', () => {
  it('keeps positive closes of the last 26 hours, one per time, sorted, shifted to UTC+8', () => {
    const nowS = NOW / 1000
    const rows = [
      { time: nowS - 3600, close: 2 },
      { time: nowS - 7200, close: 1 },
      { time: nowS - 3600, close: 3 },
      { time: nowS - 27 * 3600, close: 9 },
      { time: nowS - 1800, close: 0 },
      { time: nowS + 3600, close: 5 },
      { time: 'x', close: 4 },
    ]
    expect(overviewPoints(rows, NOW)).toEqual([
      { time: nowS - 7200 + 28800, value: 1 },
      { time: nowS - 3600 + 28800, value: 3 },
    ])
  })

  it.each([
    [null, '#839080'],
    ['abc', '#839080'],
    [-0.01, '#bd7080'],
    [0, '#4b9d82'],
    [3, '#4b9d82'],
  ])('line colour for %s is %s', (change, colour) => {
    expect(overviewLineColour(change)).toBe(colour)
  })
})
