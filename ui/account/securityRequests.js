// The service calls of the password-change and account-deletion flow (all with the sign-in token).
import { serviceRequest } from '../core/serviceClient.js'

export async function verifyCurrentPassword(purpose, oldPassword) {
  const answer = await serviceRequest('/auth/security/verify', {
    method: 'POST',
    auth: true,
    body: { purpose, old_password: oldPassword },
  })
  if (typeof answer?.challenge_id !== 'string' || !answer.challenge_id) throw new Error('验证失败')
  return answer.challenge_id
}

export function sendSecurityCode(challengeId, newPassword = '', confirmPassword = '') {
  return serviceRequest('/auth/security/send-code', {
    method: 'POST',
    auth: true,
    body: { challenge_id: challengeId, new_password: newPassword, confirm_password: confirmPassword },
  })
}

export function confirmSecurityAction(purpose, challengeId, code) {
  const path = purpose === 'password' ? '/auth/change-password' : '/auth/delete'
  return serviceRequest(path, { method: 'POST', auth: true, body: { challenge_id: challengeId, code } })
}
