// The service calls of sign-in, password reset and registration. None carries the sign-in token.
import { serviceRequest } from '../core/serviceClient.js'

const FLOW = 'email-otp-v1'
const CHALLENGE_TIMEOUT_MS = 30_000

export function fetchCaptcha() {
  return serviceRequest('/auth/captcha')
}

export function startChallenge(mode, { email, password, captchaId, captcha }, signal) {
  const reset = mode === 'reset'
  return serviceRequest(reset ? '/auth/password-reset/start' : '/auth/login', {
    method: 'POST',
    timeout: CHALLENGE_TIMEOUT_MS,
    signal,
    body: {
      flow: FLOW,
      email: email.toLowerCase(),
      password: reset ? '' : password,
      captcha_id: captchaId,
      captcha,
    },
  })
}

export function finishChallenge(mode, { challengeId, code, newPassword, confirmation }, signal) {
  const reset = mode === 'reset'
  return serviceRequest(reset ? '/auth/password-reset/finish' : '/auth/login/verify', {
    method: 'POST',
    timeout: CHALLENGE_TIMEOUT_MS,
    signal,
    body: {
      challenge_id: challengeId,
      code,
      new_password: reset ? newPassword : '',
      confirm_password: reset ? confirmation : '',
    },
  })
}

export function resendChallenge(mode, challengeId, signal) {
  return serviceRequest(mode === 'reset' ? '/auth/password-reset/resend' : '/auth/login/resend', {
    method: 'POST',
    timeout: CHALLENGE_TIMEOUT_MS,
    signal,
    body: { challenge_id: challengeId },
  })
}

export function sendRegistrationCode({ email, captchaId, captcha }) {
  return serviceRequest('/auth/send-code', {
    method: 'POST',
    body: { email: email.trim().toLowerCase(), captcha_id: captchaId, captcha: captcha.trim() },
  })
}

export function register({ email, username, password, code, inviteCode }) {
  return serviceRequest('/auth/register', {
    method: 'POST',
    body: {
      email: email.trim().toLowerCase(),
      username: username.trim(),
      password,
      code: code.trim(),
      invite_code: (inviteCode ?? '').trim().toUpperCase(),
    },
  })
}
