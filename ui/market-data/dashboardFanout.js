// Fan-out of changed dashboard channels into the public-view cache, the sparkline store and the
// smart-money intake, announced afterwards with the window event `ombrix:dashboard`.

import { composeChannel, topLevelName } from './dashboardChannels.js'
import { storePublicView } from './publicViewCache.js'
import { storeSparkline } from './sparklines.js'
import { deliverHomeInsights, deliverSnapshot } from './smartMoneyIntake.js'

export const DASHBOARD_EVENT = 'ombrix:dashboard'
const DEFAULT_FEED_QUERY = 'limit=30&min_amount=0&only_followed=false&only_open=false&only_verified=false&paged=true'

function storeShared(path, data) {
  if (data !== null && data !== undefined) storePublicView(path, data, true)
}

function isObject(value) {
  return value !== null && typeof value === 'object' && !Array.isArray(value)
}

function fanOutNews(news, changed) {
  if (changed('news.crypto')) storeShared('/v1/news/list?kind=crypto&limit=30', news.crypto)
  if (changed('news.archive')) storeShared('/v1/news/archive?limit=30', news.archive)
  if (changed('news.macro') && news.macro != null) {
    storeShared('/v1/news/macro?limit=20', news.macro)
    const items = Array.isArray(news.macro.items) ? news.macro.items.slice(0, 10) : news.macro.items
    storeShared('/v1/news/macro?limit=10', { ...news.macro, items })
  }
}

function fanOutMarket(market) {
  for (const [symbol, periods] of Object.entries(isObject(market.ratios) ? market.ratios : {})) {
    for (const [period, data] of Object.entries(isObject(periods) ? periods : {})) {
      storeShared(`/market/longshort?symbol=${symbol}&period=${period}`, data)
    }
  }
  for (const [symbol, data] of Object.entries(isObject(market.liquidations) ? market.liquidations : {})) {
    storeShared(`/market/liquidations?symbol=${symbol}`, data)
  }
  for (const [period, data] of Object.entries(isObject(market.flows) ? market.flows : {})) {
    storeShared(`/market/fund-flows?period=${period}`, data)
  }
}

function fanOutSparks(sparks) {
  for (const [symbol, series] of Object.entries(isObject(sparks) ? sparks : {})) {
    const normalised = Array.isArray(series) ? { at: Date.now(), rows: series } : series
    if (isObject(normalised)) storeSparkline(symbol, { at: normalised.at ?? Date.now(), rows: normalised.rows }, false)
  }
}

function fanOutSmart(smart, changed) {
  for (const [window, record] of Object.entries(isObject(smart.discoveries) ? smart.discoveries : {})) {
    if (changed(`smart.discoveries.${window}`) && record != null) deliverSnapshot(`discover?window_min=${window}`, record)
  }
  for (const [sort, record] of Object.entries(isObject(smart.feeds) ? smart.feeds : {})) {
    const query = `${DEFAULT_FEED_QUERY}&sort=${encodeURIComponent(sort)}`
    if (changed(`smart.feeds.${sort}`) && record != null) deliverSnapshot(`feed?${query}`, record)
  }
  if (changed('smart.home') && smart.home != null) deliverHomeInsights(smart.home)
}

// `table` maps channel name -> {version, data}; `names` are the changed channel names.
export function fanOutChannels(table, names, delayed) {
  const set = new Set(names)
  const tops = new Set([...set].map(topLevelName))
  const changed = (name) => set.has(name) || set.has(topLevelName(name))
  const compose = (name) => composeChannel(table, name)

  const news = tops.has('news') ? compose('news') : null
  if (isObject(news)) fanOutNews(news, changed)
  const market = set.has('market') ? compose('market') : null
  if (isObject(market)) fanOutMarket(market)
  if (set.has('fear')) storeShared('/fear-greed', compose('fear'))
  if (set.has('sparks')) fanOutSparks(compose('sparks'))
  const smart = tops.has('smart') ? compose('smart') : null
  if (isObject(smart)) fanOutSmart(smart, changed)
  if (changed('ranks.verified')) {
    const verified = compose('ranks')?.verified
    if (verified != null) deliverSnapshot('leaderboard?tab=verified&limit=30&days=30', verified)
  }
  globalThis.window?.dispatchEvent(
    new CustomEvent(DASHBOARD_EVENT, { detail: { delayed: Boolean(delayed), channels: [...tops] } }),
  )
}
