// The console's access: runs the gate's state machine (adminGate.js) against the service. Reads the
// security status (after delivering a pending lock), checks the session every 15 s and when the page
// becomes visible, locks on `ombrix:admin-locked`, and keeps the service client's admin session in step.
import { reactive } from 'vue'
import { adminSessionTag, clearAdminSession, setAdminSession } from '../core/serviceClient.js'
import { isAbortError } from '../core/requestErrors.js'
import { readItem, removeItem, writeItem } from '../core/localStore.js'
import { accountEmail } from '../core/sessionState.js'
import { SESSION_CHECK_MS, accessTransition, initialAccess, sessionCheckAction } from './adminGate.js'
import { adminClient } from './adminClient.js'

const PENDING_LOCK_PREFIX = 'ombrix-admin-lock-pending:'
const ANY_SESSION = '*'
export const LOCK_FAILED = '暂时无法完成锁定，请联网后重试。'
const STATUS_FALLBACK = '数据暂不可用'

export function pendingLockKey(email) {
  return `${PENDING_LOCK_PREFIX}${email ?? ''}`
}

const defaultStorage = Object.freeze({
  read: (key) => readItem(key),
  write: (key, value) => writeItem(key, value, '[admin] 异常'),
  remove: (key) => removeItem(key, '[admin] 异常'),
})

function pageVisible() {
  return globalThis.document?.visibilityState !== 'hidden'
}

// `active()` tells whether the console is on the visible tab; the periodic check does nothing otherwise.
export function createAdminAccess({
  client = adminClient,
  storage = defaultStorage,
  email = accountEmail,
  now = Date.now,
  visible = pageVisible,
  active = () => true,
} = {}) {
  const state = reactive({ ...initialAccess(), lockError: '' })
  let checkNumber = 0
  let sessionCheckNumber = 0
  let timer = null
  let started = false

  function dispatch(event) {
    const before = state.phase
    Object.assign(state, accessTransition(state, event))
    if (before === 'unlocked' && state.phase !== 'unlocked') clearAdminSession()
  }

  function lockLocally() {
    sessionCheckNumber += 1
    dispatch({ type: 'lock' })
    clearAdminSession()
  }

  async function flushPendingLock() {
    const key = pendingLockKey(email())
    const tag = storage.read(key)
    if (tag === null || tag === undefined) return
    await client.lock(tag === ANY_SESSION ? '' : tag)
    if (storage.read(key) === tag) storage.remove(key)
  }

  async function check() {
    const mine = ++checkNumber
    dispatch({ type: 'check' })
    try {
      await flushPendingLock()
      const status = await client.securityStatus()
      if (mine !== checkNumber || !started) return
      state.lockError = ''
      dispatch({ type: 'status', status })
      if (state.phase === 'unlocked') setAdminSession(status)
      else clearAdminSession()
    } catch (failure) {
      if (mine !== checkNumber || !started || isAbortError(failure)) return
      dispatch({ type: 'check-failed', message: failure?.message || STATUS_FALLBACK })
    }
  }

  function unlocked(answer) {
    checkNumber += 1
    sessionCheckNumber += 1
    setAdminSession(answer)
    state.lockError = ''
    dispatch({ type: 'unlocked', answer })
  }

  // The lock button: remember the lock for the service first, so that it is delivered even when the
  // network is down now; the console locks on the client either way. Answers whether it reached the service.
  async function lock() {
    const tag = state.sessionTag || adminSessionTag() || ANY_SESSION
    const remembered = storage.write(pendingLockKey(email()), tag) !== false
    lockLocally()
    state.lockError = ''
    try {
      // Without storage the lock cannot wait for a later visit: it goes out now or not at all.
      if (remembered) await flushPendingLock()
      else await client.lock(tag === ANY_SESSION ? '' : tag)
      return true
    } catch (failure) {
      if (started && !isAbortError(failure)) state.lockError = LOCK_FAILED
      return false
    }
  }

  async function openSecuritySettings() {
    if (await lock()) dispatch({ type: 'recover' })
  }

  function recover() {
    dispatch({ type: 'recover' })
  }

  function cancelReset() {
    dispatch({ type: 'cancel-reset' })
  }

  async function sessionCheck() {
    if (!started || !active()) return
    const action = sessionCheckAction(state, now(), visible())
    if (action === 'lock') return lockLocally()
    if (action !== 'status') return
    const mine = ++sessionCheckNumber
    try {
      const status = await client.securityStatus()
      if (mine === sessionCheckNumber && started) dispatch({ type: 'session-status', status })
    } catch (failure) {
      if (mine === sessionCheckNumber && started) dispatch({ type: 'session-failed', code: failure?.code })
    }
  }

  const onAdminLocked = () => lockLocally()
  const onVisibility = () => {
    if (visible()) sessionCheck()
  }

  function start() {
    if (started) return
    started = true
    globalThis.window?.addEventListener('ombrix:admin-locked', onAdminLocked)
    globalThis.document?.addEventListener('visibilitychange', onVisibility)
    timer = setInterval(sessionCheck, SESSION_CHECK_MS)
    check()
  }

  function stop() {
    if (!started) return
    started = false
    checkNumber += 1
    sessionCheckNumber += 1
    clearInterval(timer)
    timer = null
    globalThis.window?.removeEventListener('ombrix:admin-locked', onAdminLocked)
    globalThis.document?.removeEventListener('visibilitychange', onVisibility)
  }

  return { state, start, stop, check, lock, unlocked, openSecuritySettings, recover, cancelReset, sessionCheck }
}
