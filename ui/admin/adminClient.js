// The administration console's calls to the service. Everything goes through the service client, which
// adds the sign-in token, the admin client header and the admin session; a locked or unset admin
// session on a panel path clears that session and raises `ombrix:admin-locked` there.
import { serviceRequest } from '../core/serviceClient.js'

const SECURITY_BEGIN_TIMEOUT_MS = 30_000
const SECURITY_STEP_TIMEOUT_MS = 20_000

function get(path, signal) {
  return serviceRequest(path, { auth: true, signal })
}

function post(path, body, timeout) {
  return serviceRequest(path, { method: 'POST', body, auth: true, timeout })
}

function query(fields) {
  return new URLSearchParams(fields).toString()
}

export const adminClient = Object.freeze({
  securityStatus: () => get('/admin/security/status'),
  lock: (sessionTag) => post('/admin/security/lock', { session_tag: sessionTag ?? '' }),
  begin: (body) => post('/admin/security/begin', body, SECURITY_BEGIN_TIMEOUT_MS),
  enroll: (body) => post('/admin/security/enroll', body, SECURITY_STEP_TIMEOUT_MS),
  finish: (body) => post('/admin/security/finish', body, SECURITY_STEP_TIMEOUT_MS),
  unlock: (body) => post('/admin/security/unlock', body, SECURITY_STEP_TIMEOUT_MS),

  overview: (includeTest, signal) => get(`/admin/overview?${query({ include_test: Boolean(includeTest) })}`, signal),
  users: ({ text = '', includeTest = false, cursor = 0 } = {}, signal) =>
    get(
      `/admin/users?${query({ q: text, status: 'all', promotion: 'all', include_test: Boolean(includeTest), cursor })}`,
      signal,
    ),
  user: (id, signal) => get(`/admin/users/${encodeURIComponent(String(id))}`, signal),
  operations: (signal) => get('/admin/operations', signal),
  dataHealth: (signal) => get('/admin/data-health', signal),

  walletIdentities: (text, signal) => get(`/admin/wallet-identities?${query({ q: text ?? '' })}`, signal),
  identityAudit: (id, signal) => get(`/admin/wallet-identities/${encodeURIComponent(String(id))}/audit`, signal),
  createIdentity: (body) => serviceRequest('/admin/wallet-identities', { method: 'POST', body, auth: true }),
  updateIdentity: (id, body) =>
    serviceRequest(`/admin/wallet-identities/${encodeURIComponent(String(id))}`, { method: 'PUT', body, auth: true }),
})
