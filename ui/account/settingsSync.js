// Synchronisation of the few user settings the service keeps for the account (indicator parameters and
// the analysis viewpoint). Values are opaque text here; the analysis workspace owns their meaning.
import { serviceRequest } from '../core/serviceClient.js'
import { accountKey, currentToken, registerAccountCleanup } from '../core/session.js'
import { readItem, writeItem } from '../core/localStore.js'

export const SYNCED_SETTING_KEYS = Object.freeze(['ombrix-ind-params', 'ombrix-school'])
export const PULL_TIMEOUT_MS = 20000
export const PUSH_DEBOUNCE_MS = 1200

let pendingPush = null

function logFailure(error) {
  console.warn('[settings] 同步失败', error?.message ?? error)
}

// Every synchronised key stored on this device, with its text.
export function localSettings() {
  const settings = Object.create(null)
  for (const key of SYNCED_SETTING_KEYS) {
    const value = readItem(key)
    if (typeof value === 'string') settings[key] = value
  }
  return settings
}

// Applies the service's values; answers whether a local value is missing there (so it must be pushed).
export function applyRemoteSettings(remote) {
  const source = remote && typeof remote === 'object' ? remote : {}
  let missingRemotely = false
  for (const key of SYNCED_SETTING_KEYS) {
    const value = Object.hasOwn(source, key) ? source[key] : undefined
    if (typeof value === 'string') writeItem(key, value, '[settings] 异常')
    else if (typeof readItem(key) === 'string') missingRemotely = true
  }
  return missingRemotely
}

export function cancelSettingsPush() {
  clearTimeout(pendingPush)
  pendingPush = null
}

async function sendSettings(scheduledFor) {
  if (!currentToken() || accountKey() !== scheduledFor) return
  try {
    await serviceRequest('/v1/user/settings', { method: 'PUT', auth: true, body: { settings: localSettings() } })
  } catch (error) {
    logFailure(error)
  }
}

// Debounced unless `immediate`; a push only goes out for the account it was scheduled under.
export function pushSettings({ immediate = false } = {}) {
  if (!currentToken()) return Promise.resolve()
  cancelSettingsPush()
  const scheduledFor = accountKey()
  if (immediate) return sendSettings(scheduledFor)
  return new Promise((resolve) => {
    pendingPush = setTimeout(() => {
      pendingPush = null
      resolve(sendSettings(scheduledFor))
    }, PUSH_DEBOUNCE_MS)
  })
}

// Called by the analysis workspace whenever it changes a synchronised item.
export function requestSettingsUpload() {
  return pushSettings()
}

export async function pullSettings({ timeout = PULL_TIMEOUT_MS } = {}) {
  if (!currentToken()) return
  const pulledFor = accountKey()
  try {
    const answer = await serviceRequest('/v1/user/settings', { auth: true, timeout })
    if (accountKey() !== pulledFor) return
    if (applyRemoteSettings(answer?.settings)) await pushSettings({ immediate: true })
  } catch (error) {
    logFailure(error)
  }
}

registerAccountCleanup(cancelSettingsPush, 'before')
