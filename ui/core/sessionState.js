// The signed-in state: the token and where it lives, the signed-in e-mail, the one-time restore after a
// restart and the local sign-out. Inside the desktop host the token lives in memory and in the system's
// credential store; local storage only holds a marker saying that a sign-in exists.
import { ref } from 'vue'
import { sessionVault } from './host.js'
import { hostFetch } from './hostFetch.js'
import { clearAdminSession } from './adminSession.js'
import { withDeadline } from './deadline.js'
import { insideDesktopHost, isSecureWebPage } from './pageMode.js'
import { readItem, removeItem, writeItem } from './localStore.js'

export const TOKEN_KEY = 'ombrix_token'
export const EMAIL_KEY = 'ombrix_email'
export const HOST_SESSION_MARKER = 'ewqzcy-jnvyved-z6'
export const COOKIE_SESSION_MARKER = 'cookie-session-v1'
const COOKIE_UPGRADE_TIMEOUT_MS = 15_000
const STORAGE_UNAVAILABLE = '[api] 安全存储暂不可用'

let memoryToken = ''
let generation = 0
let vaultWrites = Promise.resolve()
let restoreRun = null
// Bumped on every change so that computed values reading the session re-evaluate.
const revision = ref(0)

function changed() {
  revision.value += 1
}

function findVault() {
  return insideDesktopHost() ? sessionVault ?? null : null
}

function queueVaultWrite(write) {
  vaultWrites = vaultWrites.then(write).catch((error) => console.warn(STORAGE_UNAVAILABLE, error?.message ?? error))
  return vaultWrites
}

export function sessionGeneration() {
  return generation
}

export function currentToken() {
  void revision.value
  if (insideDesktopHost()) {
    if (memoryToken) return memoryToken
    return readItem(TOKEN_KEY) !== null ? HOST_SESSION_MARKER : null
  }
  return readItem(TOKEN_KEY)
}

export function isSessionMarker(value) {
  return value === HOST_SESSION_MARKER || value === COOKIE_SESSION_MARKER
}

// The token itself, for the Authorization header: never a mode marker.
export function bearerToken() {
  const token = currentToken()
  return token && !isSessionMarker(token) ? token : ''
}

export function storeToken(token) {
  generation += 1
  const value = token ? String(token) : ''
  if (insideDesktopHost()) memoryToken = value
  if (value) {
    const stored = insideDesktopHost() ? HOST_SESSION_MARKER : isSecureWebPage() ? COOKIE_SESSION_MARKER : value
    writeItem(TOKEN_KEY, stored)
  } else {
    removeItem(TOKEN_KEY)
  }
  queueVaultWrite(() => {
    const vault = findVault()
    if (!vault) return undefined
    return value ? vault.setToken({ token: value }) : vault.clearToken()
  })
  changed()
}

export function accountEmail() {
  void revision.value
  return readItem(EMAIL_KEY)
}

export function setAccountEmail(email) {
  if (email) writeItem(EMAIL_KEY, String(email))
  else removeItem(EMAIL_KEY)
  changed()
}

// Scopes caches and in-flight work to one sign-in: the e-mail and the token (or marker) joined by ":".
export function accountKey() {
  return `${accountEmail() ?? ''}:${currentToken() ?? ''}`
}

export function signOutLocally() {
  clearAdminSession()
  storeToken(null)
  removeItem(EMAIL_KEY)
  changed()
  try {
    globalThis.window?.dispatchEvent(new Event('ombrix:unauth'))
  } catch (error) {
    console.error('[api] 异常', error?.message ?? error)
  }
}

// Web page over HTTPS: a raw token left by an older build is exchanged for a cookie session.
async function upgradeToCookieSession(stored) {
  if (!stored || isSessionMarker(stored)) return
  try {
    const response = await withDeadline(
      (signal) =>
        hostFetch('/api/auth/session', {
          method: 'POST',
          headers: { Authorization: `Bearer ${stored}`, 'X-OMBRIX-Session': 'web' },
          credentials: 'same-origin',
          signal,
        }),
      COOKIE_UPGRADE_TIMEOUT_MS,
    )
    if (response.ok) {
      writeItem(TOKEN_KEY, COOKIE_SESSION_MARKER)
      changed()
    } else if (response.status === 401) {
      signOutLocally()
    }
  } catch {
    // Offline or slow: the stored token stays and the next start tries again.
  }
}

async function restoreFromVault(startGeneration, legacyToken) {
  const vault = findVault()
  if (!vault) {
    if (insideDesktopHost()) removeItem(TOKEN_KEY)
    return
  }
  await vaultWrites
  const answer = await vault.getToken()
  if (generation !== startGeneration) return
  const vaultToken = typeof answer?.token === 'string' ? answer.token : ''
  const restored = vaultToken || legacyToken
  if (insideDesktopHost()) memoryToken = restored
  if (!restored) {
    removeItem(TOKEN_KEY)
    return
  }
  writeItem(TOKEN_KEY, HOST_SESSION_MARKER)
  if (!vaultToken) queueVaultWrite(() => vault.setToken({ token: legacyToken }))
}

async function runRestore() {
  const startGeneration = generation
  const stored = readItem(TOKEN_KEY)
  if (isSecureWebPage()) {
    await upgradeToCookieSession(stored)
    return
  }
  const legacyToken = stored && stored !== HOST_SESSION_MARKER ? stored : ''
  if (insideDesktopHost()) {
    memoryToken = legacyToken
    // A raw token never stays in local storage inside the host.
    if (stored !== null) writeItem(TOKEN_KEY, HOST_SESSION_MARKER)
  }
  try {
    await restoreFromVault(startGeneration, legacyToken)
  } catch (error) {
    console.warn(STORAGE_UNAVAILABLE, error?.message ?? error)
  } finally {
    changed()
  }
}

export function restoreSession() {
  restoreRun ??= runRestore()
  return restoreRun
}
