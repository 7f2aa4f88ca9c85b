// The admin gate as a state machine. `accessTransition` moves the console between its phases on
// service answers, lock requests and expiry; `nextGateStep` walks the credential form. Both are pure:
// the requests, timers and the admin session of the service client live in adminAccess.js.
//
// Phases:
//   checking    the security status is being read (also after a pending lock was delivered)
//   error       the status could not be read; "重新检查" repeats the check
//   setup       no admin credentials yet: the gate opens at its identity step (first setup)
//   locked      credentials exist, no admin session: the gate opens at its unlock step
//   recovering  the user asked to change the credentials or recover access (reset mode)
//   unlocked    an admin session is held: the panels are shown

export const PHASES = Object.freeze(['checking', 'error', 'setup', 'locked', 'recovering', 'unlocked'])

// Failures of the periodic session check that end the admin session; any other failure changes nothing.
export const SESSION_ENDING_CODES = Object.freeze(new Set(['ADMIN_LOCKED', 'ADMIN_SETUP_REQUIRED', 'LOGIN_EXPIRED']))

export const SESSION_CHECK_MS = 15_000

export function initialAccess() {
  return { phase: 'checking', enabled: false, sessionTag: '', expiresAt: 0, error: '' }
}

// Epoch ms of an ISO time, 0 when it does not parse.
export function expiryMs(text) {
  const ms = typeof text === 'string' ? Date.parse(text) : NaN
  return Number.isFinite(ms) ? ms : 0
}

function lockedPhase(enabled) {
  return enabled ? 'locked' : 'setup'
}

function enterUnlocked(state, answer) {
  return {
    ...state,
    phase: 'unlocked',
    enabled: true,
    sessionTag: answer?.session_tag ? String(answer.session_tag) : '',
    expiresAt: expiryMs(answer?.expires_at),
    error: '',
  }
}

// Lock on the client: the admin session is forgotten; a check in progress or its error stays as it is.
function lockLocally(state) {
  const phase = state.phase === 'unlocked' || state.phase === 'recovering' ? lockedPhase(state.enabled) : state.phase
  return { ...state, phase, sessionTag: '', expiresAt: 0 }
}

function fromStatus(state, status) {
  const enabled = status?.enabled === true
  if (status?.authenticated === true) return enterUnlocked(state, status)
  return { ...state, phase: lockedPhase(enabled), enabled, sessionTag: '', expiresAt: 0, error: '' }
}

export function accessTransition(state, event) {
  switch (event.type) {
    case 'check':
      return { ...state, phase: 'checking', error: '' }
    case 'status':
      return state.phase === 'checking' ? fromStatus(state, event.status) : state
    case 'check-failed':
      return state.phase === 'checking' ? { ...state, phase: 'error', error: event.message } : state
    case 'unlocked':
      return enterUnlocked(state, event.answer)
    case 'lock':
      return lockLocally(state)
    case 'session-status':
      return state.phase === 'unlocked' && event.status?.authenticated !== true ? lockLocally(state) : state
    case 'session-failed':
      return state.phase === 'unlocked' && SESSION_ENDING_CODES.has(event.code) ? lockLocally(state) : state
    case 'expiry':
      return state.phase === 'unlocked' && sessionExpired(state, event.now) ? lockLocally(state) : state
    case 'recover':
      return state.phase === 'locked' ? { ...state, phase: 'recovering' } : state
    case 'cancel-reset':
      return state.phase === 'recovering' ? { ...state, phase: 'locked' } : state
    default:
      return state
  }
}

export function sessionExpired(state, now) {
  return state.expiresAt > 0 && now >= state.expiresAt
}

// What the periodic session check does: 'lock' when the known expiry passed, 'status' to ask the
// service (only while the page is visible), else 'none'. Only an unlocked console checks.
export function sessionCheckAction(state, now, visible) {
  if (state.phase !== 'unlocked') return 'none'
  if (sessionExpired(state, now)) return 'lock'
  return visible ? 'status' : 'none'
}

// The gate is shown in these phases, at the step `firstGateStep` names.
export function gateShown(phase) {
  return phase === 'setup' || phase === 'locked' || phase === 'recovering'
}

export function firstGateStep(enabled, reset) {
  return enabled && !reset ? 'unlock' : 'identity'
}

// The credential form: unlock → (done) ; identity → email → totp → recovery → (done). `restart`
// (the e-mail code did not arrive) goes back to identity. Answers the next step, or 'done'.
export function nextGateStep(step, event) {
  if (event === 'restart') return step === 'email' ? 'identity' : step
  if (event !== 'succeeded') return step
  switch (step) {
    case 'unlock':
      return 'done'
    case 'identity':
      return 'email'
    case 'email':
      return 'totp'
    case 'totp':
      return 'recovery'
    case 'recovery':
      return 'done'
    default:
      return step
  }
}

// The body of the `begin` request. A first setup sends the three proofs as typed (empty); a reset sends
// either the admin password and a code, or (recovery switch on) only the recovery code.
export function beginBody({ loginPassword, enabled, reset, useRecovery, adminPassword, totp, recoveryCode }) {
  const purpose = enabled ? 'reset' : 'setup'
  const body = { login_password: loginPassword, purpose, admin_password: adminPassword, totp, recovery_code: recoveryCode }
  if (!reset || !enabled) return body
  return useRecovery
    ? { ...body, admin_password: '', totp: '' }
    : { ...body, recovery_code: '' }
}
