// The home screen's key clues (`/v1/smart-money/home-insights`): one load per account at a time,
// reused for 30 s, persisted in reduced form for 6 h; the followed actions live only in memory.
import { serviceRequest } from '../core/serviceClient.js'
import { abortError, serviceError } from '../core/requestErrors.js'
import { readItem, writeItem } from '../core/localStore.js'

export const HOME_INSIGHTS_KEY = 'ombrix-home-insights-public-v1'
const PATH = '/v1/smart-money/home-insights'
const REUSE_MS = 30_000
const PERSISTED_MAX_AGE_MS = 21_600_000
const TIMEOUT_MS = 8_000
const INVALID = '重点线索暂时不可用'

const IDENTITY_FIELDS = ['id', 'name', 'status', 'status_text', 'revision', 'verified_at', 'updated_at', 'review_due_at']
const MEMBER_FIELDS = ['wallet_id', 'address', 'platform', 'side', 'amount_usd', 'latest_at', 'actions', 'evidence_type', 'identity']
const CLUE_FIELDS = [
  'id', 'kind', 'symbol', 'direction', 'window_min', 'address_count', 'wallet_count', 'long_address_count',
  'short_address_count', 'long_amount_usd', 'short_amount_usd', 'amount_usd', 'latest_at', 'started_at', 'title',
  'basis', 'members',
]
const ACTION_FIELDS = [
  'id', 'wallet_id', 'address', 'platform', 'symbol', 'side', 'action', 'action_text', 'amount_usd', 'started_at',
  'ended_at', 'evidence_type', 'identity',
]
const SIGNAL_FIELDS = ['long_usd', 'short_usd', 'position_count', 'long_pct', 'observed_at']

function pick(record, fields, nested = {}) {
  if (!record || typeof record !== 'object') return record
  const out = {}
  for (const field of fields) {
    if (!Object.hasOwn(record, field)) continue
    out[field] = nested[field] ? nested[field](record[field]) : record[field]
  }
  return out
}

const reduceIdentity = (identity) => (identity && typeof identity === 'object' ? pick(identity, IDENTITY_FIELDS) : identity)
const listOf = (reduce) => (list) => (Array.isArray(list) ? list.map(reduce) : list)
const reduceMember = (member) => pick(member, MEMBER_FIELDS, { identity: reduceIdentity })
const reduceClue = (clue) => pick(clue, CLUE_FIELDS, { members: listOf(reduceMember) })
const reduceAction = (action) => pick(action, ACTION_FIELDS, { identity: reduceIdentity })

export function reduceHomeInsights(record) {
  const out = pick(record, ['as_of', 'clues', 'named_actions', 'signals'], {
    clues: listOf(reduceClue),
    named_actions: listOf(reduceAction),
    signals: (signals) => {
      if (!signals || typeof signals !== 'object') return signals
      const reduced = Object.create(null)
      for (const [symbol, signal] of Object.entries(signals)) reduced[symbol] = pick(signal, SIGNAL_FIELDS)
      return reduced
    },
  })
  return out
}

function isUsable(record) {
  return Boolean(record) && Array.isArray(record.clues) && Number.isFinite(Date.parse(record.as_of))
}

// `session` supplies accountKey() and signedIn(); `now` the clock (tests).
export function createHomeInsights({ session, now = Date.now, request = serviceRequest }) {
  let value = null // { accountKey, record, loadedAt }
  const loads = new Map() // accountKey -> promise
  let generation = 0

  function persist(record) {
    writeItem(HOME_INSIGHTS_KEY, JSON.stringify({ at: now(), data: reduceHomeInsights(record) }), '[api] 异常')
  }

  function persisted() {
    try {
      const stored = JSON.parse(readItem(HOME_INSIGHTS_KEY) ?? 'null')
      const age = now() - Number(stored?.at)
      return age >= 0 && age <= PERSISTED_MAX_AGE_MS && isUsable(stored?.data) ? stored.data : null
    } catch {
      return null
    }
  }

  function cachedHomeInsights() {
    if (!session.signedIn()) return null
    if (value && value.accountKey === session.accountKey()) return value.record
    return persisted()
  }

  function loadHomeInsights(force = false) {
    if (!session.signedIn()) return Promise.reject(abortError('Account changed'))
    const key = session.accountKey()
    const age = value && value.accountKey === key ? now() - value.loadedAt : NaN
    if (!force && age >= 0 && age <= REUSE_MS) return Promise.resolve(value.record)
    if (loads.has(key)) return loads.get(key)
    const startGeneration = generation
    const load = request(PATH, { auth: true, priority: 'high', timeout: TIMEOUT_MS })
      .then((record) => {
        if (startGeneration !== generation || session.accountKey() !== key) throw abortError('Account changed')
        if (!isUsable(record)) throw serviceError(INVALID)
        const followed = Array.isArray(record.followed_actions) ? record.followed_actions : []
        value = { accountKey: key, record: { ...record, followed_actions: followed }, loadedAt: now() }
        persist(record)
        return value.record
      })
      .finally(() => {
        if (loads.get(key) === load) loads.delete(key)
      })
    loads.set(key, load)
    return load
  }

  function acceptHomeInsights(record) {
    if (!session.signedIn() || !record || typeof record !== 'object' || !record.as_of) return
    const key = session.accountKey()
    const current = cachedHomeInsights()
    if (current && Date.parse(current.as_of) > Date.parse(record.as_of)) return
    const followed = value && value.accountKey === key ? value.record.followed_actions ?? [] : []
    value = { accountKey: key, record: { ...record, followed_actions: followed }, loadedAt: now() }
  }

  function forget() {
    generation += 1
    value = null
    loads.clear()
  }

  return { loadHomeInsights, cachedHomeInsights, acceptHomeInsights, forget }
}
