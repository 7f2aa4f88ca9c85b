// The wallet identity label form: a draft for a new or an existing label, the form's own checks (made
// before any request), and the request bodies for a save and for a status change.

export const LIMITS = Object.freeze({ address: 128, name: 64, sourceTitle: 100, sourceUrl: 768, notes: 600 })
export const MAX_SOURCES = 6

function text(value) {
  return typeof value === 'string' ? value : ''
}

export function blankSource(kind = 'tracker') {
  return { title: '', url: '', kind }
}

export function newLabelDraft() {
  return {
    platform: 'hyperliquid',
    address: '',
    name: '',
    aliasesText: '',
    status: 'reported',
    sources: [blankSource('tracker')],
    notes: '',
  }
}

export function draftFromLabel(label) {
  const sources = Array.isArray(label?.sources) ? label.sources : []
  return {
    platform: text(label?.platform),
    address: text(label?.address),
    name: text(label?.name),
    aliasesText: (Array.isArray(label?.aliases) ? label.aliases : []).map(text).join('\n'),
    status: text(label?.status) || 'review',
    sources: (sources.length ? sources : [blankSource()]).slice(0, MAX_SOURCES).map((source) => ({
      title: text(source?.title),
      url: text(source?.url),
      kind: text(source?.kind) || 'report',
    })),
    notes: text(label?.notes),
  }
}

export function aliasLines(aliasesText) {
  return text(aliasesText)
    .split(/\r?\n/)
    .map((line) => line.trim())
    .filter(Boolean)
}

function isHttpsUrl(value) {
  try {
    const url = new URL(value)
    return url.protocol === 'https:' && !url.username && !url.password && Boolean(url.hostname)
  } catch {
    return false
  }
}

// The first problem of a draft as a message, or '' when it may be sent.
export function draftProblem(draft) {
  const address = text(draft.address).trim()
  const name = text(draft.name).trim()
  if (!address) return '请填写完整钱包地址'
  if ([...address].length > LIMITS.address) return '完整钱包地址过长'
  if (!name) return '请填写身份名称'
  if ([...name].length > LIMITS.name) return '身份名称过长'
  const sources = Array.isArray(draft.sources) ? draft.sources : []
  if (sources.length < 1 || sources.length > MAX_SOURCES) return '需要 1–6 个证据来源'
  for (const source of sources) {
    const title = text(source.title).trim()
    const url = text(source.url).trim()
    if (!title) return '请填写来源名称'
    if ([...title].length > LIMITS.sourceTitle) return '来源名称过长'
    if (!url || url.length > LIMITS.sourceUrl || !isHttpsUrl(url)) return '证据链接须为公开 HTTPS 地址'
  }
  const notes = text(draft.notes).trim()
  if ([...notes].length > LIMITS.notes) return '核查说明过长'
  if (draft.status === 'suspected' && !notes) return '疑似关联须填写核查说明'
  return ''
}

// POST (new) or PUT (change) body; `label` is the label being changed, or null for a new one.
export function labelBody(draft, label) {
  return {
    address: text(draft.address).trim(),
    platform: draft.platform,
    name: text(draft.name).trim(),
    aliases: aliasLines(draft.aliasesText),
    status: draft.status,
    sources: draft.sources.map((source) => ({
      title: text(source.title).trim(),
      url: text(source.url).trim(),
      kind: source.kind,
    })),
    notes: text(draft.notes).trim(),
    expected_revision: label ? (label.revision ?? null) : null,
  }
}

// The label unchanged except for its status (review or withdraw from the list).
export function statusChangeBody(label, status) {
  return {
    address: text(label.address),
    platform: label.platform,
    name: text(label.name),
    aliases: Array.isArray(label.aliases) ? label.aliases : [],
    status,
    sources: Array.isArray(label.sources) ? label.sources : [],
    notes: text(label.notes),
    expected_revision: label.revision ?? null,
  }
}
