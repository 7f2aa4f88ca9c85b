import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest'
import { createApp, h, nextTick } from 'vue'

vi.mock('../../../ui/account/securityRequests.js', () => ({
  verifyCurrentPassword: vi.fn(),
  sendSecurityCode: vi.fn(),
  confirmSecurityAction: vi.fn(),
}))
vi.mock('../../../ui/core/session.js', async () => {
  const { shallowRef } = await import('vue')
  return { profile: shallowRef({ id: 1, email: 'a@example.com' }) }
})
const requests = await import('../../../ui/account/securityRequests.js')
const { i18nPlugin } = await import('../../../ui/i18n/index.js')
const SecurityFlow = (await import('../../../ui/account/SecurityFlow.vue')).default

let app
let root
let events
const settle = async () => {
  for (let i = 0; i < 6; i += 1) {
    await Promise.resolve()
    await nextTick()
  }
}
const failure = (message) => Object.assign(new Error(message), { status: 400 })

function mount(purpose) {
  events = []
  root = document.createElement('div')
  document.body.appendChild(root)
  app = createApp({
    render: () =>
      h(SecurityFlow, { purpose, onBack: () => events.push(['back']), onCompleted: (p) => events.push(['completed', p]) }),
  }).use(i18nPlugin)
  app.mount(root)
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
const button = (text) => [...root.querySelectorAll('button')].find((b) => b.textContent.trim() === text)
const alertText = () => root.querySelector('[role=alert]').textContent.trim()

beforeEach(() => {
  vi.useFakeTimers()
  for (const fn of Object.values(requests)) fn.mockReset()
})
afterEach(() => {
  app?.unmount()
  root?.remove()
  vi.useRealTimers()
})

async function reachNewPasswordStep() {
  requests.verifyCurrentPassword.mockResolvedValueOnce('ch-1')
  type('input[name=current-password]', 'old secret')
  await submit()
}

describe('password change flow', () => {
  test('a wrong current password shows the service message and stays on the first step', async () => {
    mount('password')
    requests.verifyCurrentPassword.mockRejectedValueOnce(failure('当前密码不正确'))
    type('input[name=current-password]', 'wrong')
    await submit()
    expect(alertText()).toBe('当前密码不正确')
    expect(root.querySelector('input[name=current-password]')).not.toBeNull()
  })

  test('verify, new password checks, then the code step; the password is cleared between steps', async () => {
    mount('password')
    await reachNewPasswordStep()
    expect(requests.verifyCurrentPassword).toHaveBeenCalledWith('password', 'old secret')
    type('input[name=new-password]', 'short')
    type('input[name=confirm-password]', 'short')
    await submit()
    expect(alertText()).toBe('新密码至少 8 位')
    type('input[name=new-password]', 'long enough 1')
    type('input[name=confirm-password]', 'long enough 2')
    await submit()
    expect(alertText()).toBe('两次新密码不一致')
    expect(requests.sendSecurityCode).not.toHaveBeenCalled()

    requests.sendSecurityCode.mockResolvedValueOnce({})
    type('input[name=confirm-password]', 'long enough 1')
    await submit()
    expect(requests.sendSecurityCode).toHaveBeenCalledWith('ch-1', 'long enough 1', 'long enough 1')
    expect(root.textContent).toContain('验证码已发送至 a@example.com')
    expect(button('60 秒后重发').disabled).toBe(true)

    const confirm = button('确认修改密码')
    expect(confirm.disabled).toBe(true)
    type('input[name=email-code]', '12a34 56')
    await settle()
    expect(root.querySelector('input[name=email-code]').value).toBe('123456')
    expect(confirm.disabled).toBe(false)
    requests.confirmSecurityAction.mockResolvedValueOnce({})
    await submit()
    expect(requests.confirmSecurityAction).toHaveBeenCalledWith('password', 'ch-1', '123456')
    expect(events).toEqual([['completed', 'password']])
  })

  test('a failed code send keeps the resend button disabled for 60 s', async () => {
    mount('password')
    await reachNewPasswordStep()
    type('input[name=new-password]', 'long enough 1')
    type('input[name=confirm-password]', 'long enough 1')
    requests.sendSecurityCode.mockRejectedValueOnce(failure(''))
    await submit()
    expect(alertText()).toBe('发送失败，请稍后重试')
    const sendButton = root.querySelector('form button[type=submit]')
    expect(sendButton.disabled).toBe(true)
    expect(sendButton.textContent.trim()).toBe('60 秒后重发')
    await vi.advanceTimersByTimeAsync(59_000)
    await settle()
    expect(sendButton.disabled).toBe(true)
    expect(sendButton.textContent.trim()).toBe('1 秒后重发')
    await vi.advanceTimersByTimeAsync(1_000)
    await settle()
    expect(sendButton.disabled).toBe(false)
    expect(sendButton.textContent.trim()).toBe('获取邮箱验证码')
  })

  test('a failed confirm keeps the code and the challenge', async () => {
    mount('password')
    await reachNewPasswordStep()
    type('input[name=new-password]', 'long enough 1')
    type('input[name=confirm-password]', 'long enough 1')
    requests.sendSecurityCode.mockResolvedValueOnce({})
    await submit()
    type('input[name=email-code]', '654321')
    requests.confirmSecurityAction.mockRejectedValueOnce(failure('验证码错误或已过期'))
    await submit()
    expect(alertText()).toBe('验证码错误或已过期')
    expect(root.querySelector('input[name=email-code]').value).toBe('654321')
    requests.confirmSecurityAction.mockResolvedValueOnce({})
    await submit()
    expect(requests.confirmSecurityAction).toHaveBeenLastCalledWith('password', 'ch-1', '654321')
  })
})

describe('account deletion flow', () => {
  test('goes straight to the code step and needs the acknowledgement', async () => {
    mount('delete')
    expect(root.textContent).toContain('注销后该账号将无法再登录')
    requests.verifyCurrentPassword.mockResolvedValueOnce('ch-del')
    type('input[name=current-password]', 'secret')
    await submit()
    expect(root.querySelector('input[name=email-code]').disabled).toBe(true)
    requests.sendSecurityCode.mockResolvedValueOnce({})
    button('获取验证码').click()
    await settle()
    expect(requests.sendSecurityCode).toHaveBeenCalledWith('ch-del', '', '')
    type('input[name=email-code]', '111222')
    await settle()
    const confirm = button('确认注销账号')
    expect(confirm.disabled).toBe(true)
    const box = root.querySelector('input[name=acknowledge]')
    box.checked = true
    box.dispatchEvent(new Event('change'))
    await settle()
    expect(confirm.disabled).toBe(false)
    requests.confirmSecurityAction.mockResolvedValueOnce({})
    await submit()
    expect(requests.confirmSecurityAction).toHaveBeenCalledWith('delete', 'ch-del', '111222')
    expect(events).toEqual([['completed', 'delete']])
  })

  test('back leaves the flow', async () => {
    mount('delete')
    button('返回账号管理').click()
    expect(events).toEqual([['back']])
  })
})
