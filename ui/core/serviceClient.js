// The one way to call the service's REST interface: headers, sign-in token, deadline, streamed answers,
// and the mapping of every failure to a message the user can read.
import { hostFetch } from './hostFetch.js'
import { adminSessionToken, clearAdminSession } from './adminSession.js'
import { withDeadline } from './deadline.js'
import { readResponseBody } from './responseBody.js'
import { recoverableRequest } from './recovery.js'
import { beginPendingWrite, endPendingWrite, isWriteMethod } from './pendingWrites.js'
import { MESSAGES, abortError, bodyFailure, isAbortError, serviceError } from './requestErrors.js'
import { insideDesktopHost, isSecureWebPage } from './pageMode.js'
import { bearerToken, restoreSession, sessionGeneration, signOutLocally } from './sessionState.js'
import { rewriteTerminology } from '../i18n/terminology.js'

export { withDeadline } from './deadline.js'
export { readResponseBody } from './responseBody.js'
export { recoverableRequest } from './recovery.js'
export { setAdminSession, adminSessionTag, clearAdminSession } from './adminSession.js'

const DEFAULT_TIMEOUT_MS = 20_000
const POLL_TIMEOUT_MS = 8_000
const WEB_SESSION_PATHS = new Set(['/auth/login', '/auth/login/verify', '/auth/register'])
const ADMIN_LOCK_CODES = new Set(['ADMIN_LOCKED', 'ADMIN_SETUP_REQUIRED'])
const ANALYSIS_KINDS = new Map([
  ['/panjie/analyze', 'analyze'],
  ['/panjie/ask', 'ask'],
])

async function buildHeaders(path, options) {
  const headers = {}
  if (path.startsWith('/admin/')) {
    headers['X-OMBRIX-Admin-Client'] = insideDesktopHost() ? 'native' : 'web'
    const adminToken = adminSessionToken()
    if (adminToken) headers['X-OMBRIX-Admin-Session'] = adminToken
  }
  if (options.body !== undefined) headers['Content-Type'] = 'application/json'
  if (options.auth) {
    await restoreSession().catch(() => {})
    const token = bearerToken()
    if (token) headers.Authorization = `Bearer ${token}`
  }
  if (isSecureWebPage() && WEB_SESSION_PATHS.has(path)) headers['X-OMBRIX-Session'] = 'web'
  return headers
}

function isSuccess(response) {
  return response.status >= 200 && response.status <= 299
}

// Sends the request and reads its body; everything here runs under the deadline.
async function exchange(path, method, options, signal, sentUnder) {
  const headers = await buildHeaders(path, options)
  // The sign-in whose token went out: a 401 speaks only for that sign-in.
  sentUnder.generation = sessionGeneration()
  if (signal.aborted) throw abortError('Request aborted')
  const init = { method, headers, priority: options.priority ?? 'auto', signal, credentials: 'same-origin' }
  if (options.body !== undefined) init.body = JSON.stringify(options.body)
  const response = await hostFetch(`/api${path}`, init)
  let body
  try {
    body = await readResponseBody(response, { onProgress: options.onProgress, onDelta: options.onDelta, signal })
  } catch (error) {
    if (signal.aborted) throw error
    if (isSuccess(response)) throw error?.bodyFailure ? error : bodyFailure(MESSAGES.badAnswer)
    body = undefined
  }
  return { response, body }
}

function mapExchangeFailure(error, method, path, callerSignal) {
  if (error?.name === 'TimeoutError') return serviceError(MESSAGES.timeout)
  if (isAbortError(error)) return callerSignal?.aborted ? error : serviceError(MESSAGES.timeout)
  console.warn('[api] 请求失败', method, path, error?.message ?? error)
  return error
}

function detailMessage(detail) {
  if (typeof detail === 'string') return detail
  if (detail && typeof detail.message === 'string') return detail.message
  return ''
}

function detailCode(detail) {
  return detail && typeof detail === 'object' ? detail.code : undefined
}

function retryAfterSeconds(response, detail) {
  const header = response.headers?.get?.('Retry-After')
  const fromHeader = header !== null && header !== undefined && header.trim() !== '' ? Number(header) : NaN
  const fromDetail = detail && typeof detail === 'object' ? Number(detail.retry_after) : NaN
  const seconds = Number.isFinite(fromHeader) ? fromHeader : Number.isFinite(fromDetail) ? fromDetail : 60
  return Math.max(1, seconds)
}

function raiseAdminLock(path, code) {
  if (!path.startsWith('/admin/') || path.startsWith('/admin/security/') || !ADMIN_LOCK_CODES.has(code)) return
  clearAdminSession()
  globalThis.window?.dispatchEvent(new Event('ombrix:admin-locked'))
}

// A 401 to an authenticated call ends the sign-in it was sent under; one that answers a request of an
// earlier sign-in (the user signed out and in again meanwhile) leaves the current one alone.
function signOutIfStillCurrent(options, sentUnder) {
  if (options.auth && sentUnder.generation === sessionGeneration()) signOutLocally()
}

function statusFailure(path, options, response, body, sentUnder) {
  const status = response.status
  const detail = body?.detail
  const code = detailCode(detail)
  if (status === 401) signOutIfStillCurrent(options, sentUnder)
  if (status === 429) {
    return serviceError(MESSAGES.throttled, { status, code, retryAfter: retryAfterSeconds(response, detail) })
  }
  const message = rewriteTerminology(detailMessage(detail) || `HTTP ${status}`)
  raiseAdminLock(path, code)
  return serviceError(message, { status, code })
}

function envelopeFailure(options, body, sentUnder) {
  const { status, detail } = body
  if (status === 401) signOutIfStillCurrent(options, sentUnder)
  const message = detailMessage(detail)
  return serviceError(message ? rewriteTerminology(message) : MESSAGES.analysisIncomplete, {
    status,
    code: detailCode(detail),
  })
}

async function runRequest(path, method, options) {
  const sentUnder = { generation: null }
  let outcome
  try {
    outcome = await withDeadline(
      (signal) => exchange(path, method, options, signal, sentUnder),
      options.timeout ?? DEFAULT_TIMEOUT_MS,
      options.signal,
    )
  } catch (error) {
    throw mapExchangeFailure(error, method, path, options.signal)
  }
  const { response, body } = outcome
  if (!isSuccess(response)) throw statusFailure(path, options, response, body, sentUnder)
  if (body && typeof body === 'object' && body._ombrix_error) throw envelopeFailure(options, body, sentUnder)
  return path.startsWith('/panjie/') ? rewriteTerminology(body) : body
}

export async function serviceRequest(path, options = {}) {
  const method = String(options.method ?? 'GET').toUpperCase()
  const write = isWriteMethod(method)
  if (write) beginPendingWrite()
  try {
    return await runRequest(path, method, options)
  } finally {
    if (write) endPendingWrite()
  }
}

export function analysisRequest(path, options = {}) {
  const kind = ANALYSIS_KINDS.get(path)
  const requestId = options.body?.request_id
  if (!kind || !requestId) return serviceRequest(path, options)

  const generation = sessionGeneration()
  const callerSignal = options.signal
  const linked = new AbortController()
  const followCaller = () => linked.abort(callerSignal.reason)
  if (callerSignal?.aborted) followCaller()
  else callerSignal?.addEventListener('abort', followCaller, { once: true })

  const pollPath = `/panjie/requests/${kind}/${encodeURIComponent(String(requestId))}`
  return recoverableRequest(
    () => serviceRequest(path, { ...options, signal: linked.signal }),
    () => serviceRequest(pollPath, { auth: true, timeout: POLL_TIMEOUT_MS }),
    {
      valid: () => sessionGeneration() === generation,
      recovered: () => linked.abort(abortError('Answer recovered')),
      signal: callerSignal,
    },
  ).finally(() => callerSignal?.removeEventListener('abort', followCaller))
}
