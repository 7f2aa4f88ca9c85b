// The smart-money client: every `/v1/smart-money/...` read and write goes through here. Reads share
// one in-flight request per identity, reuse a fresh value for 5 s, back off after failures and keep
// a two-level cache per account; writes invalidate what they may have changed and announce
// themselves with `ombrix:smart-subscriptions`.
import { serviceRequest } from '../core/serviceClient.js'
import { abortError } from '../core/requestErrors.js'
import { accountEmail, accountKey as sessionAccountKey, currentToken } from '../core/sessionState.js'
import { CooldownRegistry } from '../market-data/cooldownRegistry.js'
import { connectSmartMoneyIntake } from '../market-data/smartMoneyIntake.js'
import { SmartMoneyCache } from './smartMoneyCache.js'
import { deriveExchangeContext, mergeExchangeContext } from './exchangeContext.js'
import { createHomeInsights } from './homeInsights.js'

export const SUBSCRIPTIONS_EVENT = 'ombrix:smart-subscriptions'
const BASE = '/v1/smart-money/'
const REUSE_MS = 5_000
const COLLECTING_REUSE_MS = 1_000
const SNAPSHOT_REUSE_MS = 40_000
const LIST_TIMEOUT_MS = 8_000
const FETCH_TIMES_LIMIT = 128
const PUBLIC_PREFIXES = ['onchain/', 'exchange-stats/', 'market-context/', 'leaderboard?']
export const DEFAULT_FEED_QUERY = Object.freeze({
  sort: 'important',
  limit: 30,
  paged: true,
  min_amount: 0,
  only_verified: false,
  only_followed: false,
  only_open: false,
})

let now = Date.now
const generations = { signOut: 0, private: 0, follow: 0 }
const cache = new SmartMoneyCache({ now: () => now() })
const cooldowns = new CooldownRegistry({ now: () => now() })
const inFlight = new Map() // identity -> { path, promise }
const fetchTimes = new Map() // identity -> { path, at }

// --- paths -------------------------------------------------------------------------------------

function query(entries) {
  const params = new URLSearchParams()
  for (const [key, value] of entries) if (value !== null && value !== undefined) params.append(key, String(value))
  return params.toString()
}

export function feedPath(feedQuery = {}) {
  const entries = Object.entries(feedQuery ?? {})
    .filter(([, value]) => value !== null && value !== undefined)
    .sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0))
  const text = query(entries)
  return text ? `feed?${text}` : 'feed'
}

export const discoverPath = (window = 60, symbol) =>
  `discover?${query([['window_min', window ?? 60], ['symbol', symbol || null]])}`
export const leaderboardPath = (tab = 'verified', limit = 30, days = 30) =>
  `leaderboard?${query([['tab', tab], ['limit', limit], ['days', days]])}`
export const detailPath = (address, platform = 'hyperliquid', days = 30) =>
  `wallets/${encodeURIComponent(address)}?${query([['platform', platform ?? 'hyperliquid'], ['days', days ?? 30]])}`
const lookupPath = (address, platform) => `wallets/lookup?${query([['address', address], ['platform', platform || null]])}`
const exchangeStatsPath = (symbol, period = '1h') => `exchange-stats/${encodeURIComponent(symbol)}?${query([['period', period ?? '1h']])}`
const marketContextPath = (symbol) => `market-context/${encodeURIComponent(symbol)}`
const coinPath = (symbol, window = 60) => `coins/${encodeURIComponent(symbol)}?${query([['window_min', window ?? 60]])}`
const onchainPath = (symbol, chain) => `onchain/${encodeURIComponent(symbol)}${chain ? `?${query([['chain', chain]])}` : ''}`

export function isPublicPath(path) {
  return PUBLIC_PREFIXES.some((prefix) => path.startsWith(prefix))
}

export function isFollowDependent(path) {
  return path === 'subs' || path.startsWith('discover?')
}

function cacheClass(path) {
  if (isPublicPath(path)) return 'public'
  return `${generations.private}:${isFollowDependent(path) ? generations.follow : 0}`
}

function listTimeout(path) {
  return path === 'subs' || ['discover?', 'feed?', 'leaderboard?'].some((prefix) => path.startsWith(prefix))
    ? LIST_TIMEOUT_MS
    : undefined
}

// --- account -----------------------------------------------------------------------------------

function signedIn() {
  return Boolean(accountEmail()) && Boolean(currentToken())
}

function accountKey() {
  return sessionAccountKey()
}

function identityOf(path) {
  return `${generations.signOut}:${accountKey()}:${cacheClass(path)}:${path}`
}

// --- cache reads -------------------------------------------------------------------------------

function rawCached(path) {
  if (!signedIn()) return null
  return cache.read(accountKey(), accountEmail(), path)
}

export function cached(path) {
  const value = rawCached(path)
  if (value && path.startsWith('exchange-stats/')) {
    const symbol = decodeURIComponent(path.slice('exchange-stats/'.length).split('?')[0])
    return mergeExchangeContext(value, rawCached(marketContextPath(symbol)))
  }
  return value
}

function symbolBase(symbol) {
  return String(symbol ?? '').replace(/USDT$/, '')
}

function isLater(a, b) {
  const left = Date.parse(a?.as_of)
  const right = Date.parse(b?.as_of)
  return Number.isFinite(left) && (!Number.isFinite(right) || left > right)
}

export function cachedDiscovery(window = 60, symbol) {
  const own = cached(discoverPath(window, symbol))
  if (!symbol) return own
  const all = cached(discoverPath(window))
  if (!all || (own && !isLater(all, own))) return own
  const base = symbolBase(symbol)
  const forCoin = (list) => (Array.isArray(list) ? list.filter((item) => symbolBase(item?.symbol) === base) : [])
  return { ...all, clues: forCoin(all.clues), named_actions: forCoin(all.named_actions) }
}

export const cachedFeed = (feedQuery) => cached(feedPath(feedQuery))
export const cachedRank = (tab, limit, days) => cached(leaderboardPath(tab, limit, days))
export const cachedDetail = (address, platform, days) => cached(detailPath(address, platform, days))
export const cachedExchangeStats = (symbol, period) => cached(exchangeStatsPath(symbol, period))
export const cachedCoinIntel = (symbol, window) => cached(coinPath(symbol, window))

export function cachedRankAt(tab, limit, days) {
  if (!signedIn()) return null
  return cache.entry(accountKey(), leaderboardPath(tab, limit, days))?.storedAt ?? null
}

// --- network reads -----------------------------------------------------------------------------

function reuseWindow(path, value) {
  const collecting = path.startsWith('onchain/') && (value?.status === 'collecting' || value?.status === 'queued')
  return collecting ? COLLECTING_REUSE_MS : REUSE_MS
}

function rememberFetch(identity, path) {
  fetchTimes.delete(identity)
  fetchTimes.set(identity, { path, at: now() })
  while (fetchTimes.size > FETCH_TIMES_LIMIT) fetchTimes.delete(fetchTimes.keys().next().value)
}

function storeFetched(path, value) {
  const key = accountKey()
  const email = accountEmail()
  if (path.startsWith('exchange-stats/') && value && typeof value === 'object' && value.symbol) {
    const contextPath = marketContextPath(value.symbol)
    const merged = mergeExchangeContext(value, rawCached(contextPath))
    cache.store(key, email, path, merged)
    const context = deriveExchangeContext(merged)
    if (context) cache.store(key, email, contextPath, context)
    return merged
  }
  cache.store(key, email, path, value)
  return value
}

function read(path, options = {}) {
  if (!signedIn()) return Promise.reject(abortError('Account changed'))
  const identity = identityOf(path)
  const running = inFlight.get(identity)
  if (running) return running.promise
  const value = cached(path)
  const memory = cache.entry(accountKey(), path)
  const age = (at) => now() - at
  if (value !== null && memory?.snapshot && age(memory.storedAt) >= 0 && age(memory.storedAt) < SNAPSHOT_REUSE_MS) {
    return Promise.resolve(value)
  }
  const fetched = fetchTimes.get(identity)
  if (value !== null && fetched && age(fetched.at) >= 0 && age(fetched.at) <= reuseWindow(path, value)) {
    return Promise.resolve(value)
  }
  const blocked = cooldowns.blocked(identity)
  if (blocked) return Promise.reject(blocked)
  const start = { signOut: generations.signOut, key: accountKey(), cacheClass: cacheClass(path) }
  const unchanged = () => start.signOut === generations.signOut && start.key === accountKey()
  const promise = serviceRequest(`${BASE}${path}`, {
    auth: true,
    priority: options.priority,
    timeout: listTimeout(path),
  })
    .then(
      (answer) => {
        if (!unchanged() || start.cacheClass !== cacheClass(path)) throw abortError('View changed')
        cooldowns.success(identity)
        const stored = storeFetched(path, answer)
        rememberFetch(identity, path)
        return stored
      },
      (error) => {
        if (unchanged()) cooldowns.fail(identity, error)
        throw error
      },
    )
    .finally(() => {
      if (inFlight.get(identity)?.promise === promise) inFlight.delete(identity)
    })
  inFlight.set(identity, { path, promise })
  return promise
}

export const discover = (window = 60, symbol, options) => read(discoverPath(window, symbol), options)
export const feed = (feedQuery, options) => read(feedPath(feedQuery), options)
export const leaderboard = (tab = 'verified', limit = 30, days = 30, options) => read(leaderboardPath(tab, limit, days), options)
export const subs = (options) => read('subs', options)
export const walletLookup = (address, platform, options) => read(lookupPath(address, platform), options)
export const walletDetail = (address, platform = 'hyperliquid', days = 30, options) =>
  read(detailPath(address, platform, days), options)
export const exchangeStats = (symbol, period = '1h', options) => read(exchangeStatsPath(symbol, period), options)
export const coinIntel = (symbol, window = 60, options) => read(coinPath(symbol, window), options)
export const onchain = (symbol, chain, options) => read(onchainPath(symbol, chain), options)
export const identityEvidence = (id, options) => read(`identities/${encodeURIComponent(id)}`, options)

// --- writes ------------------------------------------------------------------------------------

function dropWhere(matches) {
  cache.drop(accountEmail(), matches)
  for (const [identity, entry] of [...fetchTimes]) if (matches(entry.path)) fetchTimes.delete(identity)
  for (const [identity, entry] of [...inFlight]) if (matches(entry.path)) inFlight.delete(identity)
}

async function write(path, method, body) {
  const key = accountKey()
  const answer = await serviceRequest(`${BASE}${path}`, { method, body, auth: true })
  if (key !== accountKey()) throw abortError('Account changed')
  cooldowns.clear()
  if (path === 'subs/seen') {
    generations.follow += 1
    dropWhere(isFollowDependent)
  } else {
    generations.private += 1
    dropWhere((stored) => !isPublicPath(stored))
  }
  globalThis.window?.dispatchEvent(new Event(SUBSCRIPTIONS_EVENT))
  return answer
}

export function addSub(address, minAmountUsd = 10000, platform) {
  const body = { address, min_amount_usd: minAmountUsd }
  if (platform) body.platform = platform
  return write('subs', 'POST', body)
}
export const patchSub = (id, body) => write(`subs/${encodeURIComponent(id)}`, 'PATCH', body)
export const delSub = (id) => write(`subs/${encodeURIComponent(id)}`, 'DELETE')
export const seen = (body) => write('subs/seen', 'POST', body)

// --- dashboard snapshots -----------------------------------------------------------------------

const SNAPSHOT_PATHS = new Set([
  discoverPath(60),
  discoverPath(240),
  discoverPath(1440),
  leaderboardPath('verified', 30, 30),
  feedPath(DEFAULT_FEED_QUERY),
  feedPath({ ...DEFAULT_FEED_QUERY, sort: 'latest' }),
])

function followedWalletIds() {
  const list = rawCached('subs')
  const ids = new Set()
  for (const sub of Array.isArray(list) ? list : []) {
    const id = sub?.wallet?.id ?? sub?.wallet_id
    if (id !== undefined && id !== null) ids.add(String(id))
  }
  return ids
}

function withFollowMarks(record, previous) {
  const followed = followedWalletIds()
  const isFollowed = (walletId) => walletId !== undefined && walletId !== null && followed.has(String(walletId))
  const clues = (Array.isArray(record.clues) ? record.clues : []).map((clue) => {
    const members = (Array.isArray(clue?.members) ? clue.members : []).map((member) => ({
      ...member,
      followed: isFollowed(member?.wallet_id),
    }))
    const addresses = new Set(members.filter((member) => member.followed).map((member) => member.address))
    return { ...clue, members, followed_count: addresses.size }
  })
  const namedActions = (Array.isArray(record.named_actions) ? record.named_actions : []).map((action) => ({
    ...action,
    followed: isFollowed(action?.wallet_id),
  }))
  return { ...record, clues, named_actions: namedActions, unread: Number(previous?.unread) || 0 }
}

export function acceptPublicSnapshot(path, record) {
  if (!signedIn() || !SNAPSHOT_PATHS.has(path) || !record || typeof record !== 'object') return
  const previous = rawCached(path)
  if (previous && isLater(previous, record)) return
  const value = path.startsWith('discover?') ? withFollowMarks(record, previous) : record
  cache.store(accountKey(), accountEmail(), path, value, { persist: false, snapshot: true })
}

// --- home insights -----------------------------------------------------------------------------

const home = createHomeInsights({ session: { signedIn, accountKey }, now: () => now() })
export const loadHomeInsights = (force) => home.loadHomeInsights(force)
export const cachedHomeInsights = () => home.cachedHomeInsights()
export const acceptHomeInsights = (record) => home.acceptHomeInsights(record)

// --- prefetch ----------------------------------------------------------------------------------

// prefetch(priority = "low", parallel = false, canContinue); the shell may pass one options object.
export async function prefetch(priority = 'low', parallel = false, canContinue = () => true) {
  if (priority && typeof priority === 'object') {
    ;({ priority = 'low', parallel = false, canContinue = () => true } = priority)
  }
  const start = { key: accountKey(), signOut: generations.signOut }
  const guard = () => signedIn() && start.key === accountKey() && start.signOut === generations.signOut && canContinue() !== false
  const options = { priority }
  const reads = [
    () => discover(60, undefined, options),
    () => feed(DEFAULT_FEED_QUERY, options),
    () => subs(options),
    () => leaderboard('verified', 30, 30, options),
  ]
  if (parallel) {
    if (!guard()) return
    await Promise.all(reads.map((run) => run().catch(() => undefined)))
    return
  }
  for (const run of reads) {
    if (!guard()) return
    await run().catch(() => undefined)
  }
}

// --- sign-out ----------------------------------------------------------------------------------

export function forgetAccount() {
  generations.signOut += 1
  generations.private += 1
  generations.follow += 1
  cache.clearMemory()
  fetchTimes.clear()
  inFlight.clear()
  cooldowns.clear()
  home.forget()
}

if (globalThis.window) window.addEventListener('ombrix:unauth', forgetAccount)

connectSmartMoneyIntake({ acceptPublicSnapshot, acceptHomeInsights })

// Tests drive the clock.
export function setClockForTests(clock) {
  now = clock ?? Date.now
}
