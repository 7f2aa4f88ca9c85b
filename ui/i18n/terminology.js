// The fixed wording rewrite applied by the service client to error texts and to analysis answers.
// Identifiers, addresses, links and credentials are never touched.

const KEPT_KEYS = new Set([
  'id', 'uid', 'symbol', 'address', 'wallet_address', 'email', 'token', 'access_token', 'refresh_token',
  'code', 'invite_code', 'invitation_code', 'order_id', 'request_id', 'history_id', 'txid', 'url', 'href', 'src',
])
const KEPT_SUFFIXES = ['_id', '_url', '_hash', '_token']

export function keepsOriginalWording(key) {
  return KEPT_KEYS.has(key) || KEPT_SUFFIXES.some((suffix) => key.endsWith(suffix))
}

function rewriteText(text) {
  return text.replaceAll('盘解', '解盘').replaceAll('流派视角', '分析视角').replaceAll('流派', '视角')
}

function isPlainObject(value) {
  if (value === null || typeof value !== 'object') return false
  const prototype = Object.getPrototypeOf(value)
  return prototype === Object.prototype || prototype === null
}

export function rewriteTerminology(value) {
  if (typeof value === 'string') return rewriteText(value)
  if (Array.isArray(value)) return value.map(rewriteTerminology)
  if (!isPlainObject(value)) return value
  // Built from entries so that a field named "__proto__" stays a field and never becomes the prototype.
  return Object.fromEntries(
    Object.entries(value).map(([key, field]) => [key, keepsOriginalWording(key) ? field : rewriteTerminology(field)]),
  )
}
