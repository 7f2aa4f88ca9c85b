import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest'
import { createApp, nextTick } from 'vue'

vi.mock('../../../ui/account/authRequests.js', () => ({
  fetchCaptcha: vi.fn(),
  startChallenge: vi.fn(),
  finishChallenge: vi.fn(),
  resendChallenge: vi.fn(),
  sendRegistrationCode: vi.fn(),
  register: vi.fn(),
}))
vi.mock('../../../ui/core/session.js', () => ({ storeToken: vi.fn(), setAccountEmail: vi.fn() }))

const requests = await import('../../../ui/account/authRequests.js')
const session = await import('../../../ui/core/session.js')
const { i18nPlugin } = await import('../../../ui/i18n/index.js')
const LoginEmailFlow = (await import('../../../ui/account/LoginEmailFlow.vue')).default
const LoginView = (await import('../../../ui/account/LoginView.vue')).default

const settle = async () => {
  for (let round = 0; round < 5; round += 1) {
    await Promise.resolve()
    await nextTick()
  }
}

function serviceError(message, fields = {}) {
  return Object.assign(new Error(message), fields)
}

let captchaCount = 0
let app
let root

function mount(component, listeners = {}) {
  root = document.createElement('div')
  document.body.appendChild(root)
  app = createApp(component, listeners).use(i18nPlugin)
  app.mount(root)
  return root
}

function type(selector, value) {
  const input = root.querySelector(selector)
  input.value = value
  input.dispatchEvent(new Event('input'))
}

async function submit() {
  root.querySelector('form').dispatchEvent(new Event('submit', { cancelable: true }))
  await settle()
}

const text = (selector) => root.querySelector(selector)?.textContent.trim() ?? null
const challenge = (fields = {}) => ({ challenge_id: 'ch-1', requires_email_verification: true, expires_in: 300, resend_after: 60, ...fields })

async function reachCodeStep(answer = challenge()) {
  requests.startChallenge.mockResolvedValueOnce(answer)
  type('input[name=email]', '  Ada@Example.com ')
  type('input[name=password]', 'correct horse')
  type('input[name=captcha]', '4321')
  await submit()
}

beforeEach(() => {
  vi.clearAllMocks()
  captchaCount = 0
  requests.fetchCaptcha.mockImplementation(async () => {
    captchaCount += 1
    return { captcha_id: `cap-${captchaCount}`, image: `data:image/png;base64,AAA${captchaCount}` }
  })
})

afterEach(() => {
  app?.unmount()
  root?.remove()
})

describe('sign-in flow', () => {
  test('credentials, then the e-mail code, then authed with the answer', async () => {
    const authed = vi.fn()
    mount(LoginEmailFlow, { onAuthed: authed })
    await settle()
    expect(root.querySelector('.captcha-btn img').getAttribute('src')).toBe('data:image/png;base64,AAA1')

    await reachCodeStep()
    expect(requests.startChallenge).toHaveBeenCalledWith(
      'login',
      { email: 'Ada@Example.com', password: 'correct horse', captchaId: 'cap-1', captcha: '4321' },
      expect.any(AbortSignal),
    )
    expect(text('.auth-heading')).toBe('邮箱验证')
    expect(text('.auth-intro')).toBe('验证码已发送至 Ad***@Example.com，5 分钟内有效。请检查收件箱和垃圾邮件。')
    expect(text('.code-life')).toBe('验证码剩余 5:00')
    expect(document.activeElement?.name).toBe('email-code')

    requests.finishChallenge.mockResolvedValueOnce({ token: 'tok-1', email: 'ada@example.com' })
    type('input[name=email-code]', '123456')
    await submit()
    expect(requests.finishChallenge).toHaveBeenCalledWith(
      'login',
      { challengeId: 'ch-1', code: '123456', newPassword: '', confirmation: '' },
      expect.any(AbortSignal),
    )
    expect(authed).toHaveBeenCalledWith({ token: 'tok-1', email: 'ada@example.com' })
  })

  test('an e-mail without a dot after "@" is refused before any request', async () => {
    mount(LoginEmailFlow)
    await settle()
    type('input[name=email]', 'ada@example')
    type('input[name=password]', 'pw')
    type('input[name=captcha]', '1234')
    await submit()
    expect(text('[role=alert]')).toBe('请输入正确的注册邮箱')
    expect(requests.startChallenge).not.toHaveBeenCalled()
  })

  test('a refused attempt shows the service message and spends the image code', async () => {
    mount(LoginEmailFlow)
    await settle()
    requests.startChallenge.mockRejectedValueOnce(serviceError('图形验证码错误'))
    type('input[name=email]', 'ada@example.com')
    type('input[name=password]', 'pw')
    type('input[name=captcha]', '1234')
    await submit()
    expect(text('[role=alert]')).toBe('图形验证码错误')
    expect(requests.fetchCaptcha).toHaveBeenCalledTimes(2)
    expect(root.querySelector('input[name=captcha]').value).toBe('')
    expect(root.querySelector('input[name=email]').value).toBe('ada@example.com')
  })

  test('a wrong e-mail code keeps the challenge and clears only the code', async () => {
    mount(LoginEmailFlow)
    await settle()
    await reachCodeStep()
    requests.finishChallenge.mockRejectedValueOnce(serviceError('验证码错误或已过期'))
    type('input[name=email-code]', '000000')
    await submit()
    expect(text('[role=alert]')).toBe('验证码错误或已过期')
    expect(root.querySelector('input[name=email-code]').value).toBe('')
    expect(text('.auth-heading')).toBe('邮箱验证')
    requests.finishChallenge.mockResolvedValueOnce({ token: 't' })
    type('input[name=email-code]', '654321')
    await submit()
    expect(requests.finishChallenge.mock.calls[1][1].challengeId).toBe('ch-1')
  })

  test('an answer without a token does not sign in', async () => {
    const authed = vi.fn()
    mount(LoginEmailFlow, { onAuthed: authed })
    await settle()
    await reachCodeStep()
    requests.finishChallenge.mockResolvedValueOnce({ email: 'ada@example.com' })
    type('input[name=email-code]', '123456')
    await submit()
    expect(text('[role=alert]')).toBe('登录未完成，请重新验证')
    expect(authed).not.toHaveBeenCalled()
  })

  test('a missing expires_in shows the expiry hint at once; resend waits 60 s for a zero resend_after', async () => {
    mount(LoginEmailFlow)
    await settle()
    await reachCodeStep(challenge({ expires_in: undefined, resend_after: 0 }))
    expect(text('.code-life')).toBe('验证码可能已过期，请重新获取；最终以服务器验证为准。')
    expect(text('.auth-links .link-btn')).toBe('60 秒后可重发')
  })

  test('a 429 on resend extends the resend counter by retry-after', async () => {
    vi.useFakeTimers({ toFake: ['Date'] })
    try {
      mount(LoginEmailFlow)
      await settle()
      await reachCodeStep(challenge({ resend_after: 1 }))
      vi.setSystemTime(Date.now() + 1500)
      document.dispatchEvent(new Event('visibilitychange'))
      await settle()
      expect(text('.auth-links .link-btn')).toBe('重新发送验证码')
      requests.resendChallenge.mockRejectedValueOnce(serviceError('请求过于频繁', { status: 429, retryAfter: 30 }))
      root.querySelector('.auth-links .link-btn').click()
      await settle()
      expect(text('[role=alert]')).toBe('请求过于频繁')
      expect(text('.auth-links .link-btn')).toBe('30 秒后可重发')
    } finally {
      vi.useRealTimers()
    }
  })

  test('a password reset ends back at sign-in with the reset notice and a new image code', async () => {
    mount(LoginEmailFlow)
    await settle()
    root.querySelector('.auth-links .link-btn').click()
    await settle()
    expect(text('.auth-heading')).toBe('忘记密码')
    expect(root.querySelector('input[name=password]')).toBeNull()
    requests.startChallenge.mockResolvedValueOnce(challenge({ challenge_id: 'reset-1' }))
    type('input[name=email]', 'ada@example.com')
    type('input[name=captcha]', '1234')
    await submit()
    expect(requests.startChallenge.mock.calls[0][0]).toBe('reset')
    expect(text('.auth-heading')).toBe('重置密码')

    const inputs = root.querySelectorAll('input[type=password]')
    type('input[name=email-code]', '123456')
    inputs[0].value = 'short'
    inputs[0].dispatchEvent(new Event('input'))
    inputs[1].value = 'short'
    inputs[1].dispatchEvent(new Event('input'))
    await submit()
    expect(text('[role=alert]')).toBe('密码需 8–128 位')
    expect(requests.finishChallenge).not.toHaveBeenCalled()

    for (const input of inputs) {
      input.value = 'new password 1'
      input.dispatchEvent(new Event('input'))
    }
    requests.finishChallenge.mockResolvedValueOnce({ ok: true })
    const captchasBefore = requests.fetchCaptcha.mock.calls.length
    await submit()
    expect(requests.finishChallenge.mock.calls[0]).toEqual([
      'reset',
      { challengeId: 'reset-1', code: '123456', newPassword: 'new password 1', confirmation: 'new password 1' },
      expect.any(AbortSignal),
    ])
    expect(text('[role=status]')).toBe('密码已重置，原有登录会话已失效，请使用新密码登录')
    expect(root.querySelector('input[name=password]').value).toBe('')
    expect(requests.fetchCaptcha.mock.calls.length).toBe(captchasBefore + 1)
  })

  test('removing the flow aborts the request in flight', async () => {
    mount(LoginEmailFlow)
    await settle()
    let seenSignal
    requests.startChallenge.mockImplementationOnce((_mode, _fields, signal) => {
      seenSignal = signal
      return new Promise(() => {})
    })
    type('input[name=email]', 'ada@example.com')
    type('input[name=password]', 'pw')
    type('input[name=captcha]', '1234')
    await submit()
    expect(root.querySelector('button[type=submit]').textContent.trim()).toBe('正在验证并发送…')
    app.unmount()
    app = null
    expect(seenSignal.aborted).toBe(true)
  })
})

describe('registration', () => {
  async function fillRegistration() {
    mount(LoginView, { onAuthed: vi.fn() })
    await settle()
    root.querySelector('[data-testid=tab-register]').click()
    await settle()
    type('input[name=email]', ' Ada@Example.com ')
    type('input[name=username]', ' ada ')
    type('input[name=password]', 'password1')
    type('input[name=confirmation]', 'password1')
    type('input[name=email-code]', '123456')
  }

  test('the agreement is checked last, then the account is created and stored', async () => {
    await fillRegistration()
    await submit()
    expect(text('[role=alert]')).toBe('请先勾选同意《用户协议》与《隐私政策》')
    expect(requests.register).not.toHaveBeenCalled()

    const box = root.querySelector('input[name=agree]')
    box.checked = true
    box.dispatchEvent(new Event('change'))
    requests.register.mockResolvedValueOnce({ token: 'tok-r' })
    await submit()
    expect(requests.register.mock.calls[0][0]).toMatchObject({ email: 'Ada@Example.com', username: ' ada ', code: '123456' })
    expect(session.storeToken).toHaveBeenCalledWith('tok-r')
    expect(session.setAccountEmail).toHaveBeenCalledWith('ada@example.com')
  })

  test('a rejected e-mail code reads as a request to send a new one', async () => {
    await fillRegistration()
    const box = root.querySelector('input[name=agree]')
    box.checked = true
    box.dispatchEvent(new Event('change'))
    requests.register.mockRejectedValueOnce(serviceError('验证码错误或已过期'))
    await submit()
    expect(text('[role=alert]')).toBe('邮箱验证码错误或已过期，请重新发送')
  })

  test('sending the e-mail code starts the 60 s countdown and spends the image code', async () => {
    await fillRegistration()
    type('input[name=captcha]', '1234')
    requests.sendRegistrationCode.mockResolvedValueOnce({ ok: true })
    root.querySelector('[data-testid=send-code]').click()
    await settle()
    expect(requests.sendRegistrationCode).toHaveBeenCalledWith({ email: 'Ada@Example.com', captchaId: 'cap-2', captcha: '1234' })
    expect(text('[role=status]')).toBe('验证码已发送，60 秒内有效')
    expect(text('[data-testid=send-code]')).toBe('重新发送(60s)')
    expect(root.querySelector('[data-testid=send-code]').disabled).toBe(true)
    expect(requests.fetchCaptcha).toHaveBeenCalledTimes(3)
  })
})
