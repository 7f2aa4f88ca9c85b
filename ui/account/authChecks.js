// The checks the sign-in, reset and registration forms make before anything is sent, and the small
// computations around e-mail challenges. Each check returns the error line, or '' when it passes.

const EMAIL_PATTERN = /^[^@\s]+@[^@\s]+\.[^@\s]+$/
const IMAGE_CODE_PATTERN = /^\d{4}$/
const EMAIL_CODE_PATTERN = /^\d{6}$/
export const DEFAULT_RESEND_SECONDS = 60

export function isEmail(text) {
  return EMAIL_PATTERN.test(String(text ?? ''))
}

export function passwordLengthOk(password) {
  const length = [...String(password ?? '')].length
  return length >= 8 && length <= 128
}

export function credentialsError({ mode, email, password, captcha }) {
  if (!isEmail(email)) return '请输入正确的注册邮箱'
  if (mode === 'login' && !password) return '请输入密码'
  if (!IMAGE_CODE_PATTERN.test(captcha ?? '')) return '请输入图中的 4 位数字验证码'
  return ''
}

export function codeStepError({ mode, code, newPassword, confirmation }) {
  if (!EMAIL_CODE_PATTERN.test(code ?? '')) return '请输入 6 位邮箱验证码'
  if (mode === 'reset') {
    if (!passwordLengthOk(newPassword)) return '密码需 8–128 位'
    if (newPassword !== confirmation) return '两次输入的密码不一致'
  }
  return ''
}

export function sendCodeError({ email, captcha }) {
  if (!isEmail(String(email ?? '').trim().toLowerCase())) return '请先填写正确的邮箱'
  if (!IMAGE_CODE_PATTERN.test(String(captcha ?? '').trim())) return '请先填写图中的 4 位数字验证码'
  return ''
}

export function registrationError({ email, username, password, confirmation, code, agreed }) {
  if (!isEmail(String(email ?? '').trim().toLowerCase())) return '邮箱格式不正确'
  const nameLength = [...String(username ?? '').trim()].length
  if (nameLength < 3 || nameLength > 30) return '用户名需要 3-30 个字符'
  if (!passwordLengthOk(password)) return '密码需 8–128 位'
  if (password !== confirmation) return '两次输入的密码不一致'
  if (!EMAIL_CODE_PATTERN.test(String(code ?? '').trim())) return '请输入 6 位邮箱验证码'
  if (!agreed) return '请先勾选同意《用户协议》与《隐私政策》'
  return ''
}

// "alice@example.com" → "al***@example.com"
export function maskEmail(email) {
  const text = String(email ?? '')
  const at = text.indexOf('@')
  const local = at >= 0 ? text.slice(0, at) : text
  const domain = at >= 0 ? text.slice(at + 1) : ''
  return `${local.slice(0, 2)}***@${domain}`
}

export function secondsLeft(deadline, now = Date.now()) {
  if (!deadline) return 0
  return Math.max(0, Math.ceil((deadline - now) / 1000))
}

// 272 → "4:32"
export function formatMinutesSeconds(seconds) {
  const whole = Math.max(0, Math.floor(seconds))
  return `${Math.floor(whole / 60)}:${String(whole % 60).padStart(2, '0')}`
}

export class ChallengeError extends Error {}

// Turns a challenge answer into the flow's challenge fields; throws when the answer is not an e-mail
// challenge this client understands.
export function acceptChallenge(answer, now = Date.now()) {
  if (!answer?.challenge_id || answer.requires_email_verification !== true) {
    throw new ChallengeError('验证服务正在更新，请刷新页面或更新客户端后重试')
  }
  const expires = Number(answer.expires_in)
  const resend = Number(answer.resend_after)
  return {
    challengeId: String(answer.challenge_id),
    codeDeadline: Number.isFinite(expires) && answer.expires_in != null ? now + Math.max(0, expires) * 1000 : 0,
    resendDeadline: now + (Number.isFinite(resend) && resend > 0 ? resend : DEFAULT_RESEND_SECONDS) * 1000,
  }
}

// The resend wait after a refused resend: at least 1 s, the service's retry-after, 60 s without one.
export function resendWaitSeconds(error) {
  if (error?.status !== 429) return null
  const retryAfter = Number(error.retryAfter)
  return Math.max(1, Number.isFinite(retryAfter) && error.retryAfter != null ? retryAfter : DEFAULT_RESEND_SECONDS)
}
