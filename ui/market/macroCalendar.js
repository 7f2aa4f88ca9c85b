// The macro-calendar rule: which events of the economic calendar are still worth showing and in
// what order. Published events stay while pinned; released events wait up to a day for their
// official result; undated events from past days drop out.
const DAY_MS = 24 * 60 * 60 * 1000
const DEFAULT_ZONE = 'America/New_York'
const ISO_DAY = /^\d{4}-\d{2}-\d{2}$/

function timeOf(text) {
  if (typeof text !== 'string' || !text) return NaN
  return Date.parse(text)
}

function todayIn(zone, now) {
  const options = { timeZone: zone, year: 'numeric', month: '2-digit', day: '2-digit' }
  let parts
  try {
    parts = new Intl.DateTimeFormat('en-CA', options).formatToParts(new Date(now))
  } catch {
    parts = new Intl.DateTimeFormat('en-CA', { ...options, timeZone: DEFAULT_ZONE }).formatToParts(new Date(now))
  }
  const part = (type) => parts.find((item) => item.type === type)?.value
  return `${part('year')}-${part('month')}-${part('day')}`
}

function orderKey(event) {
  return `${event.date ?? ''} ${event.time ?? ''}`
}

export function macroCalendar(events, now) {
  const kept = []
  for (const event of Array.isArray(events) ? events : []) {
    if (!event || typeof event !== 'object') continue
    if (event.status === 'published') {
      const pinUntil = timeOf(event.pin_until)
      if (Number.isFinite(pinUntil) && now < pinUntil) kept.push({ event, pinned: true })
      continue
    }
    const release = timeOf(event.release_at)
    if (Number.isFinite(release)) {
      if (release <= now) {
        if (now - release > DAY_MS) continue
        kept.push({ event: { ...event, status: 'awaiting_official_result' }, pinned: false })
        continue
      }
    } else {
      const day = event.source_date ?? event.date
      if (typeof day === 'string' && ISO_DAY.test(day) && day < todayIn(event.display_timezone || DEFAULT_ZONE, now)) continue
    }
    kept.push({ event, pinned: false })
  }
  const pinned = kept.filter((item) => item.pinned).map((item) => item.event)
  const others = kept.filter((item) => !item.pinned).map((item) => item.event)
  pinned.sort((a, b) => (timeOf(b.published_at) || 0) - (timeOf(a.published_at) || 0))
  others.sort((a, b) => {
    const left = orderKey(a)
    const right = orderKey(b)
    return left < right ? -1 : left > right ? 1 : 0
  })
  return [...pinned, ...others]
}
