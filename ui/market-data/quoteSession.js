// The quote session: a random token for the current visibility period of the page. Every ticker
// record is stamped with the token current at receipt; a record carrying an older token (including
// everything restored from a local cache) reads as cached until it is received again.
import { monotonicNow } from './clock.js'

function newToken() {
  return globalThis.crypto?.randomUUID?.() ?? `q${Date.now().toString(36)}${Math.random().toString(36).slice(2)}`
}

let sessionToken = newToken()

export function currentQuoteSession() {
  return sessionToken
}

// Replaced at every change of page visibility by the tick stream.
export function startQuoteSession() {
  sessionToken = newToken()
  return sessionToken
}

export function stampQuote(record, receivedAt = monotonicNow()) {
  return { ...record, _quote_session: sessionToken, _quote_received: receivedAt }
}
