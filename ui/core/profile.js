// The signed-in account's profile (the answer of /auth/me), loaded at most once per 5 s per token.
import { shallowRef } from 'vue'
import { serviceRequest } from './serviceClient.js'
import { currentToken, restoreSession } from './sessionState.js'

const PROFILE_FRESH_MS = 5_000
const PROFILE_TIMEOUT_MS = 8_000

export const profile = shallowRef(null)
let profileToken = ''
let profileTime = 0
let profileGeneration = 0
let inFlight = null

function emptyProfile() {
  profile.value = null
  profileToken = ''
  profileTime = 0
}

globalThis.window?.addEventListener('ombrix:unauth', () => {
  emptyProfile()
  profileGeneration += 1
})

async function fetchProfile(token) {
  const startGeneration = profileGeneration
  const answer = await serviceRequest('/auth/me', { auth: true, priority: 'high', timeout: PROFILE_TIMEOUT_MS })
  if (currentToken() !== token) return null
  if (profileGeneration !== startGeneration) return profile.value
  profile.value = answer
  profileToken = token
  profileTime = Date.now()
  return answer
}

export async function loadProfile(force = false) {
  await restoreSession().catch(() => {})
  const token = currentToken()
  if (!token) {
    emptyProfile()
    return null
  }
  if (inFlight?.token === token) return inFlight.promise
  if (!force && profile.value && profileToken === token && Date.now() - profileTime < PROFILE_FRESH_MS) {
    return profile.value
  }
  const load = { token, promise: null }
  load.promise = fetchProfile(token).finally(() => {
    if (inFlight === load) inFlight = null
  })
  inFlight = load
  return load.promise
}

export function patchProfile(fields) {
  profileGeneration += 1
  profileTime = profileToken && profileToken === currentToken() ? Date.now() : 0
  profile.value = { ...(profile.value ?? {}), ...fields }
  return profile.value
}
