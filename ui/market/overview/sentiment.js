// The fear-and-greed history: one snapshot a day kept in local storage (a plain array, not a cache
// envelope), and the yesterday / last-week figures, taken from the answer when it carries them and from
// the stored snapshots otherwise.
export const FEAR_HISTORY_KEY = 'ombrix_c_fear_hist'
const HISTORY_LENGTH = 10

// The local date as "2026-5-4" (no leading zeros), `daysBack` calendar days before `now`.
export function fearDate(now, daysBack = 0) {
  const date = new Date(now)
  date.setDate(date.getDate() - daysBack)
  return `${date.getFullYear()}-${date.getMonth() + 1}-${date.getDate()}`
}

function validEntry(entry) {
  return entry && typeof entry === 'object' && typeof entry.d === 'string' && entry.v !== undefined && entry.v !== null
}

export function readFearHistory(storage = globalThis.localStorage) {
  try {
    const list = JSON.parse(storage?.getItem(FEAR_HISTORY_KEY) ?? '[]')
    return Array.isArray(list) ? list.filter(validEntry) : []
  } catch {
    return []
  }
}

// Today's entry replaced by the answer, the last 10 kept (oldest first).
export function withSnapshot(history, answer, now) {
  const today = fearDate(now)
  const kept = history.filter((entry) => entry.d !== today)
  kept.push({ d: today, v: answer.value, c: answer.classification ?? '' })
  return kept.slice(-HISTORY_LENGTH)
}

export function recordFearSnapshot(answer, now, storage = globalThis.localStorage) {
  const next = withSnapshot(readFearHistory(storage), answer, now)
  try {
    storage.setItem(FEAR_HISTORY_KEY, JSON.stringify(next))
  } catch (error) {
    console.warn('[Home] 情绪快照', error?.message ?? error)
  }
  return next
}

function figure(record) {
  if (!record || typeof record !== 'object' || record.value === undefined || record.value === null) return null
  return { value: record.value, classification: record.classification ?? '' }
}

function stored(history, day) {
  const entry = history.find((item) => item.d === day)
  return entry ? { value: entry.v, classification: entry.c ?? '' } : null
}

// { yesterday, lastWeek }, each { value, classification } or null.
export function sentimentHistory(answer, history, now) {
  return {
    yesterday: figure(answer?.yesterday) ?? stored(history, fearDate(now, 1)),
    lastWeek: figure(answer?.last_week) ?? stored(history, fearDate(now, 7)),
  }
}
