// Rules of the password-change and account-deletion flow: which step follows, what may be sent, and
// when the confirm button is enabled.
export const RESEND_WAIT_MS = 60_000
export const PASSWORD_MIN = 8
export const PASSWORD_MAX = 128
export const PURPOSES = Object.freeze(['password', 'delete'])

export function isPurpose(value) {
  return PURPOSES.includes(value)
}

export function stepAfterVerify(purpose) {
  return purpose === 'password' ? 'new' : 'code'
}

export function isSixDigitCode(code) {
  return /^\d{6}$/.test(String(code ?? ''))
}

// From the new-password step: null when the code may be requested, else the user's text.
export function newPasswordError(password, confirmation) {
  if ([...String(password)].length < PASSWORD_MIN) return '新密码至少 8 位'
  if (password !== confirmation) return '两次新密码不一致'
  return null
}

export function resendSecondsLeft(deadline, now) {
  return Math.max(0, Math.ceil((deadline - now) / 1000))
}

export function canConfirm({ purpose, busy, codeSent, code, acknowledged }) {
  if (busy || !codeSent || !isSixDigitCode(code)) return false
  return purpose !== 'delete' || Boolean(acknowledged)
}

// The send button's text for the current state.
export function sendLabel({ step, busy, secondsLeft, codeSent }) {
  if (secondsLeft > 0) return { seconds: secondsLeft }
  if (step === 'new') return { text: busy ? '正在发送…' : '获取邮箱验证码' }
  return { text: codeSent ? '重新获取' : '获取验证码' }
}

export function completionToast(purpose) {
  return purpose === 'password' ? '密码已修改，请重新登录' : '账号已注销'
}
