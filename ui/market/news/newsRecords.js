// News and macro records as the reader shows them: topic labels, safe links, times in Beijing time, the
// reader article built from a list record, a loaded detail or a macro event.
import { macroHint } from '../broadcast/eventList.js'

const TOPIC_LABELS = { regulation: '政策', security: '安全', macro: '宏观', project: '项目', price: '行情', roundup: '综述' }

export function topicLabel(topic) {
  return TOPIC_LABELS[topic] ?? '加密新闻'
}

export function safeLink(url) {
  try {
    const parsed = new URL(String(url ?? ''))
    if ((parsed.protocol !== 'http:' && parsed.protocol !== 'https:') || parsed.username || parsed.password) return ''
    return parsed.href
  } catch {
    return ''
  }
}

function parts(ms, withYear) {
  const format = new Intl.DateTimeFormat('en-GB', {
    timeZone: 'Asia/Shanghai',
    ...(withYear ? { year: 'numeric' } : {}),
    month: '2-digit',
    day: '2-digit',
    hour: '2-digit',
    minute: '2-digit',
    hour12: false,
  })
  return Object.fromEntries(format.formatToParts(new Date(ms)).map((part) => [part.type, part.value]))
}

// "05-14 09:30" in Beijing time; empty for a missing time.
export function newsTime(ms) {
  if (!Number.isFinite(Number(ms)) || !ms) return ''
  const p = parts(Number(ms), false)
  return `${p.month}-${p.day} ${p.hour}:${p.minute}`
}

export function newsFullTime(ms) {
  if (!Number.isFinite(Number(ms)) || !ms) return ''
  const p = parts(Number(ms), true)
  return `${p.year}-${p.month}-${p.day} ${p.hour}:${p.minute}`
}

function safeSources(list) {
  return (Array.isArray(list) ? list : [])
    .map((source) => ({ ...source, url: safeLink(source?.url) }))
    .filter((source) => source.url)
}

// Related sources of record and detail, merged by URL (the detail's copy wins).
export function mergeSources(recordSources, detailSources) {
  const byUrl = new Map()
  for (const source of [...safeSources(recordSources), ...safeSources(detailSources)]) byUrl.set(source.url, source)
  return [...byUrl.values()]
}

export function placeholderArticle(kind, id, record) {
  return {
    kind,
    id,
    title: record?.title || '新闻详情',
    content: record?.summary || record?.title || '正在读取内容',
    source: record?.source ?? '',
    topic: record?.topic ?? '',
    time: record?.published_ms ?? null,
    url: safeLink(record?.url),
    relatedSources: safeSources(record?.related_sources),
    loading: true,
    pending: false,
    error: '',
  }
}

export function detailArticle(kind, id, record, detail) {
  return {
    kind,
    id,
    title: detail.title || record?.title || '新闻详情',
    content: detail.content || record?.summary || record?.title || '',
    source: detail.source ?? record?.source ?? '',
    topic: detail.topic || record?.topic || '',
    time: detail.published_ms ?? record?.published_ms ?? null,
    url: safeLink(detail.url) || safeLink(record?.url),
    relatedSources: mergeSources(record?.related_sources, detail.related_sources),
    revision: detail.revision,
    translated: Boolean(detail.translated),
    nativeChinese: Boolean(detail.native_chinese),
    contentKind: detail.content_kind,
    loading: false,
    pending: detail.content_status === 'preparing',
    error: '',
  }
}

const dash = (value) => (value === null || value === undefined || value === '' ? '—' : String(value))

export function macroDateText(event) {
  return event?.time ? `${event.date_cn ?? ''} ${event.time}（北京时间）` : `${event?.source_date ?? event?.date ?? ''}（美国东部会议日期，非决议时间）`
}

export function macroArticle(event) {
  const date = macroDateText(event)
  const period = event.period ? `\n统计期 / 会议：${event.period}` : ''
  const awaiting = event.status === 'awaiting_official_result'
  const status = awaiting ? '\n已到计划公布时间，等待发布结果。' : ''
  const hint = macroHint(event)
  const metrics = Array.isArray(event.metrics) ? event.metrics : []
  const lines = [`计划时间：${date}${period}`]
  if (metrics.length) {
    lines.push('')
    for (const m of metrics) {
      let line = `${m.label ?? ''}：前值 ${dash(m.previous)} · 预期 ${dash(m.forecast)}`
      if (m.prediction) line += ` · 参考预测 ${m.prediction}${m.prediction_source ? `（${m.prediction_source}）` : ''}`
      if (m.actual) line += ` · 实际 ${m.actual}${m.actual_source ? `（${m.actual_source}）` : ''}`
      lines.push(line)
    }
    lines.push('预期为市场共识，参考预测来自所标注的数据来源；未提供的数值显示 —。')
  }
  lines.push('', `${event.why ?? ''}${status}`, hint)
  return {
    kind: 'macro',
    id: event.id,
    macroEventId: event.id,
    title: event.title ?? '',
    source: event.source_name ?? '',
    url: safeLink(event.source_url),
    topic: 'macro',
    time: Date.parse(event.release_at ?? '') || null,
    content: lines.join('\n'),
    relatedSources: [],
    macro: { date, period: event.period ?? '', metrics, why: event.why ?? '', status: awaiting, state: event.status, impact: hint },
    loading: false,
    pending: false,
    error: '',
  }
}

export function infoArticle(title, text, sourceLabel = '数据来源') {
  return { kind: 'info', id: '', title, content: text, source: sourceLabel, topic: '', time: null, url: '', relatedSources: [], info: true, loading: false, pending: false, error: '' }
}
