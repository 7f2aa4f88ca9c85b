// The pending invitation code: taken from the page address (`ref`), remembered for 30 days, offered
// to the registration form.
import { localStore } from '../core/localStore.js'

export const PENDING_INVITE_KEY = 'ombrix.pending-invite.v1'
export const PENDING_INVITE_MAX_AGE_MS = 2_592_000_000
const INVITE_CODE_PATTERN = /^[A-Z0-9]{4,10}$/

export function isInviteCode(code) {
  return INVITE_CODE_PATTERN.test(code ?? '')
}


function referralFromAddress(href) {
  try {
    return (new URL(href).searchParams.get('ref') ?? '').trim().toUpperCase()
  } catch {
    return ''
  }
}

export function forgetPendingInvite() {
  try {
    localStore()?.removeItem(PENDING_INVITE_KEY)
  } catch {
    // nothing stored that could be removed
  }
}

export function pendingInviteCode(href = globalThis.location?.href ?? '', now = Date.now()) {
  const fromAddress = referralFromAddress(href)
  if (isInviteCode(fromAddress)) {
    try {
      localStore()?.setItem(PENDING_INVITE_KEY, JSON.stringify({ code: fromAddress, at: now }))
    } catch {
      // the code still applies to this page
    }
    return fromAddress
  }
  let stored = null
  try {
    stored = JSON.parse(localStore()?.getItem(PENDING_INVITE_KEY) ?? 'null')
  } catch {
    stored = null
  }
  const age = now - Number(stored?.at)
  if (stored && isInviteCode(stored.code) && age >= 0 && age < PENDING_INVITE_MAX_AGE_MS) return stored.code
  forgetPendingInvite()
  return ''
}

// Removes `ref` from the page address without a new history entry.
export function dropReferralFromAddress() {
  try {
    const url = new URL(location.href)
    if (!url.searchParams.has('ref')) return
    url.searchParams.delete('ref')
    history.replaceState(history.state, '', url.toString())
  } catch {
    // the address stays as it is
  }
}
