// News rules: the macro-calendar filter, the loaders' back-off guard, archive ordering, safe links,
// reader articles built from records, details and macro events.
import { describe, expect, it } from 'vitest'
import { macroCalendar } from '../../../ui/market/broadcast/eventList.js'
import { guardAllows, retryDelay, sortArchive } from '../../../ui/market/news/newsFeeds.js'
import { detailArticle, macroArticle, mergeSources, placeholderArticle, safeLink, topicLabel } from '../../../ui/market/news/newsRecords.js'

const NOW = Date.parse('2026-05-14T12:00:00Z')
const H = 3_600_000
const iso = (ms) => new Date(ms).toISOString()

describe('macroCalendar', () => {
  const base = { date: '2026-05-14', time: '20:30' }
  it.each([
    ['a published event while pinned', { status: 'published', pin_until: iso(NOW + H), published_at: iso(NOW - H) }, 'published'],
    ['a published event after its pin', { status: 'published', pin_until: iso(NOW - 1) }, null],
    ['a released scheduled event within a day', { status: 'scheduled', release_at: iso(NOW - 2 * H) }, 'awaiting_official_result'],
    ['a released event more than a day ago', { status: 'scheduled', release_at: iso(NOW - 25 * H) }, null],
    ['an undated meeting of an earlier US Eastern day', { status: 'scheduled', source_date: '2026-05-13', time: '' }, null],
    ['an undated meeting of today in New York', { status: 'scheduled', source_date: '2026-05-14', time: '' }, 'scheduled'],
    ['a future event', { status: 'scheduled', release_at: iso(NOW + H) }, 'scheduled'],
  ])('%s', (_, fields, status) => {
    const out = macroCalendar([{ id: 'e', ...base, ...fields }], NOW)
    expect(out[0]?.status ?? null).toBe(status)
  })

  it('orders pinned results first (newest published first), then by date and time', () => {
    const out = macroCalendar(
      [
        { id: 'late', status: 'scheduled', date: '2026-05-15', time: '08:00', release_at: iso(NOW + 20 * H) },
        { id: 'early', status: 'scheduled', date: '2026-05-14', time: '21:00', release_at: iso(NOW + 9 * H) },
        { id: 'pinA', status: 'published', pin_until: iso(NOW + H), published_at: iso(NOW - 2 * H), date: '2026-05-14' },
        { id: 'pinB', status: 'published', pin_until: iso(NOW + H), published_at: iso(NOW - H), date: '2026-05-14' },
      ],
      NOW,
    )
    expect(out.map((event) => event.id)).toEqual(['pinB', 'pinA', 'early', 'late'])
  })
})

describe('loader guard', () => {
  it.each([
    [1, 10_000],
    [2, 20_000],
    [5, 160_000],
    [6, 300_000],
    [9, 300_000],
  ])('failure %i waits %i ms', (failures, delay) => expect(retryDelay(failures)).toBe(delay))

  it.each([
    ['idle', { loading: false, failures: 0, retryAt: 0 }, false, true],
    ['loading', { loading: true, failures: 0, retryAt: 0 }, true, false],
    ['before retryAt', { loading: false, failures: 1, retryAt: 5_000 }, false, false],
    ['after 5 failures', { loading: false, failures: 5, retryAt: 0 }, false, false],
    ['after 5 failures, forced', { loading: false, failures: 5, retryAt: 99_999 }, true, true],
  ])('%s', (_, guard, forced, allowed) => expect(guardAllows(guard, 1_000, forced)).toBe(allowed))
})

describe('archive order', () => {
  it('shows overlapping pages once each, newest first, ties by id, later copy wins', () => {
    const page1 = [{ id: 'b', published_ms: 3 }, { id: 'a', published_ms: 3 }, { id: 'c', published_ms: 2, title: 'old' }]
    const page2 = [{ id: 'c', published_ms: 2, title: 'new' }, { id: 'd', published_ms: 1 }]
    const merged = sortArchive([...page1, ...page2])
    expect(merged.map((item) => item.id)).toEqual(['a', 'b', 'c', 'd'])
    expect(merged[2].title).toBe('new')
  })
})

describe('records for the reader', () => {
  it.each([
    ['https://a.example.com/x', 'https://a.example.com/x'],
    ['http://a.example.com/', 'http://a.example.com/'],
    ['javascript:alert(1)', ''],
    ['https://user:pw@a.example.com/', ''],
    ['data:text/html,<b>', ''],
    ['', ''],
  ])('safeLink(%s) → %s', (url, safe) => expect(safeLink(url)).toBe(safe))

  it('labels topics', () => {
    expect(['regulation', 'security', 'macro', 'project', 'price', 'roundup', 'other'].map(topicLabel)).toEqual([
      '政策', '安全', '宏观', '项目', '行情', '综述', '加密新闻',
    ])
  })

  it('builds the placeholder from the record and the detail over it, merging sources by URL', () => {
    const record = {
      title: 'T',
      summary: 'S',
      url: 'javascript:x',
      related_sources: [{ url: 'https://r.example.com/1', source: 'A' }, { url: 'javascript:bad', source: 'B' }],
    }
    expect(placeholderArticle('crypto', '1', record)).toMatchObject({ title: 'T', content: 'S', url: '', loading: true })
    expect(placeholderArticle('crypto', '1', null)).toMatchObject({ title: '新闻详情', content: '正在读取内容' })
    const detail = { content: 'Body', url: 'https://n.example.com/1', content_status: 'preparing', related_sources: [{ url: 'https://r.example.com/1', source: 'A2' }] }
    const shown = detailArticle('crypto', '1', record, detail)
    expect(shown).toMatchObject({ title: 'T', content: 'Body', url: 'https://n.example.com/1', pending: true, loading: false })
    expect(shown.relatedSources).toEqual([{ url: 'https://r.example.com/1', source: 'A2' }])
    expect(mergeSources([], [{ url: 'ftp://x' }])).toEqual([])
  })

  it.each([
    [{ time: '20:30', date_cn: '5月14日 周四' }, '5月14日 周四 20:30（北京时间）'],
    [{ source_date: '2026-05-14' }, '2026-05-14（美国东部会议日期，非决议时间）'],
  ])('macro date text %#', (fields, date) => {
    const shown = macroArticle({ id: 'm', title: 'FOMC', status: 'scheduled', ...fields })
    expect(shown.macro.date).toBe(date)
    expect(shown.content.startsWith(`计划时间：${date}`)).toBe(true)
  })

  it('writes metric lines with sources and marks an awaiting event', () => {
    const shown = macroArticle({
      id: 'm',
      title: '美国 CPI',
      status: 'awaiting_official_result',
      time: '20:30',
      date_cn: '5月14日',
      metrics: [{ label: 'CPI 年率', previous: '3.0%', forecast: '', prediction: '3.1%', prediction_source: 'Model', actual: '3.2%', actual_source: 'BLS' }],
    })
    expect(shown.content).toContain('CPI 年率：前值 3.0% · 预期 — · 参考预测 3.1%（Model） · 实际 3.2%（BLS）')
    expect(shown.content).toContain('已到计划公布时间，等待发布结果。')
    expect(shown.macro.impact).toBe('高于预期通常偏利空，低于预期通常偏利好。')
  })
})
