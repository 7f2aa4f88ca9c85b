// The event list shared by the home broadcast and the market screen's news tab: clustered crypto news,
// imminent and just-published macro releases, and large liquidations, ranked into one list. Also the
// macro reading hints, the large-liquidation filter and the smart-money items of the broadcast.
import { macroCalendar } from '../macroCalendar.js'
import { clueHeading, clueChipClass, clueSummary, isValidIdentity } from '../../smart-money/smartMoneyRecords.js'
import { formatClueUsd, relativeTime } from '../../smart-money/smartMoneyFormat.js'
import { isValidWalletPair, platformLabel } from '../../core/walletAddress.js'
import { t } from '../../i18n/index.js'

export const HOUR_MS = 3_600_000
const EVENT_LIMIT = 30
const BROADCAST_LIMIT = 20
const MAJOR_NOTIONAL = 1_000_000

export { macroCalendar }

function within(at, now, span) {
  return Number.isFinite(at) && at <= now && now - at <= span
}

export function relativeAge(at, now) {
  const age = Math.max(0, now - at)
  if (age < 60_000) return '刚刚'
  if (age < HOUR_MS) return `${Math.floor(age / 60_000)}分钟前`
  return `${Math.floor(age / HOUR_MS)}小时前`
}

export function canonicalUrl(url) {
  let parsed
  try {
    parsed = new URL(String(url ?? ''))
  } catch {
    return ''
  }
  if (parsed.protocol !== 'http:' && parsed.protocol !== 'https:') return ''
  const kept = [...parsed.searchParams].filter(([name]) => {
    const lower = name.toLowerCase()
    return lower !== 'utm' && !lower.startsWith('utm_') && lower !== 'fbclid' && lower !== 'gclid'
  })
  const query = kept.length ? `?${new URLSearchParams(kept)}` : ''
  return `${parsed.hostname.replace(/^www\./, '')}${parsed.pathname.replace(/\/$/, '')}${query}`
}

const FAMILIES = [
  ['france:bitcoin-stablecoin-tax', [/france|french|法国/i, /税|tax/i, /比特币|bitcoin|\bbtc\b/i, /稳定币|stablecoin/i]],
  ['schwab:spot-crypto', [/charles schwab|schwab|嘉信理财/i, /现货|spot/i, /加密|crypto/i, /推出|上线|launch|offer/i]],
  ['lighter:devnet', [/\blighter\b/i, /devnet|开发网/i, /推出|上线|开放|launch|live|release/i]],
]

function stageOf(text) {
  if (/撤回|否决|撤销|withdraw|reject|scrap/i.test(text)) return 'withdrawn'
  if (/通过|批准|生效|approv|adopt|enact/i.test(text)) return 'adopted'
  if (/提案|拟|计划|propos|\bplans?\b|draft|would/i.test(text)) return 'proposal'
  return 'report'
}

function eventFamily(item) {
  if (typeof item.event_family === 'string' && item.event_family) return item.event_family
  const text = `${item.title ?? ''} ${item.summary ?? ''}`
  const family = FAMILIES.find(([, tests]) => tests.every((test) => test.test(text)))
  return family ? `${family[0]}:${stageOf(text)}` : ''
}

function actorKey(item) {
  if (item.topic !== 'security') return ''
  const title = String(item.title ?? '')
  if (/再次|另一次|另一起|another|second attack/i.test(title)) return ''
  if (!/攻击|漏洞|盗|增发|hack|exploit|stolen|breach/i.test(title)) return ''
  if (/pirate chain|海盗链/i.test(title)) return 'pirate-chain:attack'
  const match = /^([A-Za-z][A-Za-z0-9]*(?:[ -][A-Za-z][A-Za-z0-9]*){0,2})\s*(?:遭|被|遇|漏洞|协议|黑客)/.exec(title)
  return match ? `${match[1].toLowerCase().replace(/ /g, '-')}:attack` : ''
}

const NEWS_RANK = { security: 75, regulation: 70 }
const NEWS_CATEGORY = { regulation: 'policy', security: 'risk', macro: 'macro' }

function clusterNews(news, now) {
  const sorted = (Array.isArray(news) ? news : [])
    .filter((item) => item && item.id && item.title && within(Number(item.published_ms), now, 24 * HOUR_MS))
    .filter((item) => !['price', 'roundup', 'excluded'].includes(item.topic))
    .sort((a, b) => b.published_ms - a.published_ms)
  const clusters = []
  for (const item of sorted) {
    const urls = [item.url, ...(Array.isArray(item.related_sources) ? item.related_sources.map((r) => r?.url) : [])]
      .map(canonicalUrl)
      .filter(Boolean)
    const actor = actorKey(item)
    const family = eventFamily(item)
    const at = Number(item.published_ms)
    const cluster = clusters.find(
      (c) =>
        urls.some((url) => c.urls.has(url)) ||
        (actor && c.actor === actor && Math.abs(c.at - at) <= 6 * HOUR_MS) ||
        (family && c.family === family && Math.abs(c.at - at) <= 24 * HOUR_MS),
    )
    if (cluster) {
      cluster.reports.push(item)
      urls.forEach((url) => cluster.urls.add(url))
    } else {
      clusters.push({ lead: item, reports: [item], urls: new Set(urls), actor, family, at })
    }
  }
  return clusters.map((cluster) => newsItem(cluster, now))
}

function newsItem({ lead, reports }, now) {
  const sources = new Map()
  for (const report of reports) {
    for (const source of [report, ...(Array.isArray(report.related_sources) ? report.related_sources : [])]) {
      const key = canonicalUrl(source?.url)
      if (key) sources.set(key, { url: source.url, source: source.source, title: source.title, summary: source.summary, published_ms: source.published_ms })
    }
  }
  const related = [...sources.values()]
  const rank = NEWS_RANK[lead.topic] ?? 55
  const at = Number(lead.published_ms)
  const count = related.length > 1 ? ` · ${related.length}个来源` : ''
  return {
    id: `news:${lead.id}`,
    kind: 'news',
    category: NEWS_CATEGORY[lead.topic] ?? 'industry',
    article: { ...lead, related_sources: related },
    title: lead.title,
    at,
    rank,
    score: rank - (4 * (now - at)) / HOUR_MS,
    reports,
    summary: `${lead.source || '市场快讯'} · ${relativeAge(at, now)}${count}`,
  }
}

function minutesLeft(at, now) {
  return Math.ceil((at - now) / 60_000)
}

function macroItems(events, now) {
  const items = []
  for (const event of macroCalendar(events, now)) {
    const at = Date.parse(event.release_at ?? '')
    if (!Number.isFinite(at)) continue
    let rank = 0
    let badge = ''
    if (event.status === 'published' && event.actual) [rank, badge] = [95, '已公布']
    else if (event.status === 'scheduled' && at > now && at - now <= HOUR_MS) [rank, badge] = [100, `${minutesLeft(at, now)}分钟后`]
    else if (event.status === 'awaiting_official_result' && within(at, now, HOUR_MS)) [rank, badge] = [90, '结果待同步']
    if (!rank) continue
    const summary =
      rank === 95
        ? `实际 ${event.actual} · 预期 ${event.forecast || '—'}`
        : `${event.time ? `${event.time}（北京时间） · ` : ''}前值 ${event.previous || '—'} · 预期 ${event.forecast || '—'}`
    items.push({ id: `macro:${event.id}`, kind: 'macro', category: 'macro', event, title: event.title, at, rank, badge, summary })
  }
  return items
}

export function macroHint(event) {
  const title = String(event?.title ?? event?.event ?? '')
  if (/CPI|PPI|PCE/i.test(title)) return '高于预期通常偏利空，低于预期通常偏利好。'
  if (title.includes('议息会议')) return '首日通常不公布决议，重点看随后声明和发布会。'
  if (title.includes('利率决议')) return '利率高于预期通常偏利空，低于预期通常偏利好。'
  if (/非农|就业|失业率/.test(title)) return '就业偏强或抑制降息预期；偏弱需警惕衰退风险。'
  if (/GDP/.test(title)) return '高于预期支持增长；低于预期需区分降息利好与衰退风险。'
  return '关注实际值与预期的差距，并结合政策及市场反应。'
}

function isMajorLiquidation(record, now) {
  return (
    record &&
    record.id &&
    (record.side === 'long' || record.side === 'short') &&
    within(Number(record.ts_ms), now, HOUR_MS) &&
    Number.isFinite(Number(record.notional_usd)) &&
    Number(record.notional_usd) >= MAJOR_NOTIONAL
  )
}

export function majorLiquidations(records, now) {
  const byId = new Map()
  for (const record of Array.isArray(records) ? records : []) {
    if (isMajorLiquidation(record, now)) byId.set(record.id, record)
  }
  return [...byId.values()]
    .sort((a, b) => b.ts_ms - a.ts_ms || (a.id < b.id ? -1 : a.id > b.id ? 1 : 0))
    .slice(0, 100)
}

export function liquidationAmount(notional) {
  return notional >= 100_000_000 ? `${(notional / 100_000_000).toFixed(2)}亿` : `${(notional / 10_000).toFixed(2)}万`
}

function baseAsset(symbol) {
  return String(symbol ?? '').replace(/USDT$/, '')
}

function localTime(at) {
  const date = new Date(at)
  const two = (n) => String(n).padStart(2, '0')
  return `${date.getFullYear()}-${two(date.getMonth() + 1)}-${two(date.getDate())} ${two(date.getHours())}:${two(date.getMinutes())}`
}

function liquidationItems(records, now) {
  const seen = new Set()
  const items = []
  for (const record of Array.isArray(records) ? records : []) {
    if (!isMajorLiquidation(record, now) || seen.has(record.id)) continue
    seen.add(record.id)
    const at = Number(record.ts_ms)
    const title = `${baseAsset(record.symbol)} ${record.side === 'long' ? '多单' : '空单'}大额爆仓`
    const amount = liquidationAmount(Number(record.notional_usd))
    const source = record.exchange_label || record.exchange || '公开来源'
    items.push({
      id: `liquidation:${record.id}`,
      kind: 'liquidation',
      category: 'risk',
      record,
      title,
      at,
      rank: 80,
      score: 80 - (8 * (now - at)) / HOUR_MS,
      summary: `${amount} USD · ${source} · ${relativeAge(at, now)}`,
      detail: [title, `金额 ${amount} USD`, `来源 ${source}`, `发生时间 ${localTime(at)}`, '', '公开合约强平记录，采集可能不完整。'].join('\n'),
    })
  }
  return items
}

function byId(a, b) {
  return a.id < b.id ? -1 : a.id > b.id ? 1 : 0
}

function compareEvents(a, b) {
  const macroA = a.kind === 'macro'
  const macroB = b.kind === 'macro'
  if (macroA !== macroB) return macroA ? -1 : 1
  if (macroA) {
    if (a.rank !== b.rank) return b.rank - a.rank
    if (a.at !== b.at) return a.rank === 100 ? a.at - b.at : b.at - a.at
    return byId(a, b)
  }
  return b.score - a.score || b.at - a.at || byId(a, b)
}

export function buildEventList(news, macroEvents, liquidations, now) {
  return [...macroItems(macroEvents, now), ...clusterNews(news, now), ...liquidationItems(liquidations, now)]
    .sort(compareEvents)
    .slice(0, EVENT_LIMIT)
}

const CATEGORY_TAG = { policy: '政策', risk: '安全', industry: '行业', macro: '宏观' }

export function eventTag(item) {
  if (item?.kind === 'macro') return '宏观'
  if (item?.kind === 'liquidation') return '爆仓'
  return CATEGORY_TAG[item?.category] ?? '事件'
}

export function eventDeck(item) {
  if (!item) return ''
  if (item.kind === 'macro') return macroHint(item.event)
  return item.article?.summary || item.summary || ''
}

function newestFirst(a, b) {
  return b.latest_at - a.latest_at || byId(a, b)
}

function clueItems(clues, now) {
  const seen = new Set()
  const items = []
  for (const clue of Array.isArray(clues) ? clues : []) {
    const at = Date.parse(clue?.latest_at ?? '') || Number(clue?.latest_at)
    const windowMin = Number(clue?.window_min) || 60
    if (!clue?.symbol || seen.has(clue.symbol) || !within(at, now, windowMin * 60_000)) continue
    seen.add(clue.symbol)
    items.push({
      ...clue,
      latest_at: at,
      heading: `${clue.symbol} · ${clueHeading(clue)}`,
      summary: `近${windowMin / 60}h · ${clueSummary(clue)}`,
      direction: clueChipClass(clue),
    })
  }
  return items.sort(newestFirst)
}

const ACTIONS = new Set(['open', 'add', 'reduce', 'close'])

function actionItems(actions, now) {
  const seen = new Set()
  const items = []
  for (const action of Array.isArray(actions) ? actions : []) {
    const at = Date.parse(action?.ended_at ?? '') || Number(action?.ended_at)
    const identity = action?.identity
    if (!action?.id || seen.has(action.id)) continue
    if (!isValidIdentity(identity, now) || identity.status === 'suspected') continue
    if (!isValidWalletPair(action.platform, action.address)) continue
    if (!ACTIONS.has(action.action) || (action.side !== 'long' && action.side !== 'short')) continue
    if (!within(at, now, HOUR_MS) || !(Number(action.amount_usd) > 0)) continue
    seen.add(action.id)
    items.push({
      id: `wallet-action:${action.id}`,
      kind: 'wallet_action',
      symbol: action.symbol,
      action,
      latest_at: at,
      direction: action.side,
      heading: `${identity.name ?? identity.display_name ?? ''} · ${t(action.action_text ?? '')} ${action.symbol ?? ''}`,
      summary: `${formatClueUsd(action.amount_usd)} · ${platformLabel(action.platform) || action.platform} · ${relativeTime(at, now)}`,
    })
  }
  return items.sort(newestFirst)
}

// Round-robin of two groups, the first before the second in each round, up to `limit` items.
function roundRobin(first, second, limit) {
  const out = []
  for (let i = 0; out.length < limit && (i < first.length || i < second.length); i += 1) {
    if (i < first.length) out.push(first[i])
    if (out.length < limit && i < second.length) out.push(second[i])
  }
  return out
}

export function smartItems(clues, namedActions, now) {
  const clueList = clueItems(clues, now)
  const actionList = actionItems(namedActions, now)
  const merged = roundRobin(actionList, clueList, 16)
  return {
    actions: merged.filter((item) => item.kind === 'wallet_action'),
    clues: roundRobin([], clueList, 16),
  }
}

export function buildBroadcast(news, macroEvents, liquidations, clues, namedActions, now) {
  const events = buildEventList(news, macroEvents, liquidations, now).map((item) => ({
    ...item,
    heading: item.title,
    tag: eventTag(item),
    deck: eventDeck(item),
    foot: item.kind === 'news' ? relativeAge(item.at, now) : item.summary,
  }))
  const smart = smartItems(clues, namedActions, now)
  const actions = smart.actions.map((item) => ({ ...item, tag: '人物钱包', deck: item.summary, foot: `公开钱包动作 · ${relativeAge(item.latest_at, now)}` }))
  const clueList = smart.clues.map((item) => ({ ...item, tag: '钱包线索', deck: item.summary, foot: `已覆盖公开样本 · ${relativeAge(item.latest_at, now)}` }))
  const sources = [events, actions, events, clueList]
  const cursors = new Map(sources.map((source) => [source, 0]))
  const out = []
  const headings = new Set()
  let taken = true
  while (out.length < BROADCAST_LIMIT && taken) {
    taken = false
    for (const source of sources) {
      if (out.length >= BROADCAST_LIMIT) break
      const at = cursors.get(source)
      if (at >= source.length) continue
      cursors.set(source, at + 1)
      taken = true
      const key = String(source[at].heading ?? '').replace(/\s+/g, '')
      if (headings.has(key)) continue
      headings.add(key)
      out.push(source[at])
    }
  }
  return out
}

export function pickFeature(list, index) {
  if (!Array.isArray(list) || list.length === 0) return { feature: null, teasers: [], index: 0 }
  const at = ((Math.trunc(index) % list.length) + list.length) % list.length
  const count = Math.min(3, list.length - 1)
  const teasers = Array.from({ length: count }, (_, i) => list[(at + 1 + i) % list.length])
  return { feature: list[at], teasers, index: at }
}
