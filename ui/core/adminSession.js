// Administrator session values. The admin gate sets them after an unlock; every sign-out and every
// "locked" answer from an /admin/ path clears them.

let adminToken = ''
let sessionTag = ''

export function setAdminSession(record) {
  const source = record ?? {}
  if (Object.hasOwn(source, 'admin_token')) adminToken = source.admin_token ? String(source.admin_token) : ''
  sessionTag = source.session_tag ? String(source.session_tag) : ''
}

export function adminSessionToken() {
  return adminToken
}

export function adminSessionTag() {
  return sessionTag
}

export function clearAdminSession() {
  adminToken = ''
  sessionTag = ''
}
