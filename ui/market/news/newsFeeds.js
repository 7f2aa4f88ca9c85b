// The market screen's three news loaders (crypto news, the latest archive page, macro events), each
// behind a guard with exponential back-off, and the archive scene's paging.
import { reactive, shallowRef } from 'vue'
import { fetchPublicView, readPublicView } from '../../market-data/publicViewCache.js'
import { readCacheEnvelope, writeCacheEnvelope } from '../../market-data/cacheEnvelope.js'

const WEEK_MS = 7 * 86_400_000
export const NEWS_LOADERS = Object.freeze({
  crypto: { path: '/v1/news/list?kind=crypto&limit=30', key: 'ombrix_c_news_crypto', limit: 30 },
  latest: { path: '/v1/news/archive?limit=30', key: 'ombrix_c_news_latest', limit: 30 },
  macro: { path: '/v1/news/macro?limit=20', key: 'ombrix_c_news_macro', limit: 20 },
})

export function retryDelay(failures) {
  return Math.min(300_000, 10_000 * 2 ** (failures - 1))
}

// Whether a guard lets an automatic (not forced) load run now.
export function guardAllows(guard, now, forced) {
  if (guard.loading) return false
  if (forced) return true
  return guard.failures < 5 && now >= guard.retryAt
}

function sortArchive(items) {
  const byId = new Map()
  for (const item of items) if (item?.id != null) byId.set(item.id, item)
  return [...byId.values()].sort(
    (a, b) => (b.published_ms ?? 0) - (a.published_ms ?? 0) || (String(a.id) < String(b.id) ? -1 : String(a.id) > String(b.id) ? 1 : 0),
  )
}
export { sortArchive }

export function createNewsFeeds({ canWork, now = Date.now }) {
  const lists = {
    crypto: shallowRef(readCacheEnvelope(NEWS_LOADERS.crypto.key, WEEK_MS) ?? []),
    latest: shallowRef(readCacheEnvelope(NEWS_LOADERS.latest.key, WEEK_MS) ?? []),
    macro: shallowRef(readCacheEnvelope(NEWS_LOADERS.macro.key, WEEK_MS) ?? []),
  }
  const guards = reactive(
    Object.fromEntries(Object.keys(NEWS_LOADERS).map((name) => [name, { loading: false, error: false, failures: 0, retryAt: 0 }])),
  )
  const archive = reactive({ items: [], nextCursor: null, hasMore: false, loading: false, error: false })
  const cachedArchive = readPublicView(NEWS_LOADERS.latest.path)
  if (Array.isArray(cachedArchive?.items)) {
    archive.items = sortArchive(cachedArchive.items)
    archive.nextCursor = cachedArchive.next_cursor ?? null
    archive.hasMore = Boolean(cachedArchive.has_more)
  }

  function apply(name, items) {
    if (!Array.isArray(items)) return
    lists[name].value = items.slice(0, NEWS_LOADERS[name].limit)
    writeCacheEnvelope(NEWS_LOADERS[name].key, lists[name].value)
  }

  async function runLoader(name, forced) {
    const guard = guards[name]
    if (!guardAllows(guard, now(), forced)) return
    if (forced) guard.failures = 0
    guard.loading = true
    try {
      const answer = await fetchPublicView(NEWS_LOADERS[name].path)
      if (!canWork()) return
      apply(name, answer?.items)
      Object.assign(guard, { error: false, failures: 0, retryAt: 0 })
    } catch {
      guard.error = true
      guard.failures += 1
      guard.retryAt = now() + retryDelay(guard.failures)
    } finally {
      guard.loading = false
    }
  }

  function loadNews(forced = false, only = null) {
    if (!canWork()) return Promise.resolve()
    const names = only ? [only] : Object.keys(NEWS_LOADERS)
    return Promise.all(names.map((name) => runLoader(name, forced)))
  }

  async function loadArchive(more = false) {
    if (archive.loading || !canWork()) return
    archive.loading = true
    archive.error = false
    const cursor = more && archive.nextCursor ? `&cursor=${encodeURIComponent(archive.nextCursor)}` : ''
    try {
      const answer = await fetchPublicView(`${NEWS_LOADERS.latest.path}${cursor}`)
      if (!canWork()) return
      const items = Array.isArray(answer?.items) ? answer.items : []
      archive.items = sortArchive(more ? [...archive.items, ...items] : items)
      archive.nextCursor = answer?.next_cursor ?? null
      archive.hasMore = Boolean(answer?.has_more)
    } catch {
      if (canWork()) archive.error = true
    } finally {
      archive.loading = false
    }
  }

  // The composed "news" channel of the dashboard.
  function acceptChannel(news) {
    if (!news || typeof news !== 'object') return
    if (Array.isArray(news.crypto?.items)) apply('crypto', news.crypto.items)
    if (Array.isArray(news.archive?.items)) apply('latest', news.archive.items)
    if (Array.isArray(news.macro?.items)) apply('macro', news.macro.items)
    if (!archive.items.length && Array.isArray(news.archive?.items)) {
      archive.items = sortArchive(news.archive.items)
      archive.nextCursor = news.archive.next_cursor ?? null
      archive.hasMore = Boolean(news.archive.has_more)
    }
  }

  return { lists, guards, archive, loadNews, loadArchive, acceptChannel }
}
