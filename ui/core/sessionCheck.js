// The session check at boot and after "重试连接": decides between the sign-in gate, the recovery panel
// and the signed-in application. Generations settle races with sign-in and sign-out.
import { shell } from './shellState.js'
import { restoreSession, currentToken, loadProfile, pingActivity } from './session.js'
import { callOptional } from './optionalModules.js'

export const SESSION_CHECK_LIMIT_MS = 8000
export const SETTINGS_PULL_LIMIT_MS = 2000

let checkTimer = null

function quietly(promise) {
  Promise.resolve(promise).catch(() => {})
}

export function pullSettings() {
  quietly(callOptional('../account/settingsSync.js', 'pullSettings', { timeout: SETTINGS_PULL_LIMIT_MS }))
}

function sendActivityPing() {
  quietly(typeof pingActivity === 'function' ? pingActivity() : undefined)
}

export async function connectAccount() {
  shell.bootGeneration += 1
  const generation = shell.bootGeneration
  shell.restoring = true
  clearTimeout(checkTimer)
  checkTimer = setTimeout(() => {
    if (generation !== shell.bootGeneration) return
    shell.connectError = '连接超时'
    shell.restoring = false
  }, SESSION_CHECK_LIMIT_MS)
  try {
    await restoreSession()
    if (generation !== shell.bootGeneration) return
    if (!currentToken()) {
      shell.signedIn = false
      shell.connectError = ''
      return
    }
    quietly(callOptional('../smart-money/smartMoneyClient.js', 'loadHomeInsights'))
    pullSettings()
    const account = await loadProfile(true)
    if (generation !== shell.bootGeneration) return
    if (!account || !currentToken()) {
      shell.signedIn = false
      shell.connectError = ''
      return
    }
    shell.signedIn = true
    shell.connectError = ''
    sendActivityPing()
  } catch (error) {
    if (generation !== shell.bootGeneration) return
    shell.signedIn = false
    shell.connectError = error?.status === 401 || !currentToken() ? '' : '账户暂时无法连接'
  } finally {
    if (generation === shell.bootGeneration) {
      shell.restoring = false
      clearTimeout(checkTimer)
    }
  }
}

// The sign-in gate reported a completed sign-in.
export function completeSignIn() {
  shell.bootGeneration += 1
  clearTimeout(checkTimer)
  shell.connectError = ''
  shell.restoring = false
  pullSettings()
  shell.signedIn = true
  sendActivityPing()
  // The frame shows who is signed in; a failure here is met again by the screens that need the profile.
  quietly(loadProfile())
}

export function stopSessionCheckTimer() {
  clearTimeout(checkTimer)
}
