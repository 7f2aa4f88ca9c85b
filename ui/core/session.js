// Sign-in state of the interface: one import for everything the screens need about the session.
import { serviceRequest } from './serviceClient.js'
import { currentToken, signOutLocally } from './sessionState.js'

export {
  TOKEN_KEY,
  EMAIL_KEY,
  HOST_SESSION_MARKER,
  COOKIE_SESSION_MARKER,
  currentToken,
  bearerToken,
  isSessionMarker,
  storeToken,
  accountEmail,
  setAccountEmail,
  accountKey,
  sessionGeneration,
  restoreSession,
  signOutLocally,
} from './sessionState.js'
export { profile, loadProfile, patchProfile } from './profile.js'
export { clearLocalAccountData, registerAccountCleanup } from './accountCleanup.js'
export { deviceId, platformName, pingActivity } from './device.js'

// Signs out at the service when a sign-in exists, and locally in every case; a failed call still
// reaches the caller.
export async function logout() {
  try {
    if (currentToken()) await serviceRequest('/auth/logout', { method: 'POST', auth: true })
  } finally {
    signOutLocally()
  }
}
