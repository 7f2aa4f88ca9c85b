// The estimate of the service's clock, taken from ping/pong round trips of the tick stream.
// Without an estimate no live update is accepted, so a stalled link never paints old prices as live.
import { monotonicNow } from './clock.js'

const MAX_ROUND_TRIP_MS = 10_000
const MAX_EVENT_AGE_MS = 10_000
const MAX_EVENT_LEAD_MS = 2_000

let estimate = null

export function resetServiceClock() {
  estimate = null
}

// Applies a pong {server_time (s), client_mono (ms)} received at monotonic time `receivedAt`.
// Answers whether it was accepted.
export function observePong(pong, receivedAt = monotonicNow()) {
  const serverSeconds = pong?.server_time
  const sentAt = pong?.client_mono
  if (!Number.isFinite(serverSeconds) || !Number.isFinite(sentAt)) return false
  const roundTrip = receivedAt - sentAt
  if (roundTrip < 0 || roundTrip > MAX_ROUND_TRIP_MS) return false
  estimate = { serviceMs: serverSeconds * 1000 + roundTrip / 2, at: receivedAt }
  return true
}

// The estimated service time in ms, or null before the first valid pong.
export function serverNow(now = monotonicNow()) {
  if (!estimate) return null
  return estimate.serviceMs + Math.max(0, now - estimate.at)
}

// Whether an exchange event time (ms) lies further ahead of service time `serviceNowMs` than the
// freshness window allows. Such an item would make every real update after it look outdated.
export function isAheadOfService(eventMs, serviceNowMs) {
  return eventMs - serviceNowMs > MAX_EVENT_LEAD_MS
}

// Whether an event time `ts` (s) is plausible at service time `serviceNowMs`.
export function isFreshEventTime(ts, serviceNowMs) {
  if (serviceNowMs === null || serviceNowMs === undefined) return false
  if (typeof ts !== 'number' || !Number.isFinite(ts)) return false
  const age = serviceNowMs - ts * 1000
  return age >= -MAX_EVENT_LEAD_MS && age <= MAX_EVENT_AGE_MS
}
