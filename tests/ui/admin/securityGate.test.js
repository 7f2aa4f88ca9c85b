// The credential form: the steps of a setup, form constraints that send nothing, failures that keep
// the fields, the recovery switch of a reset, and an answer that arrives after the gate was removed.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { deferred } from '../../support/deferred.js'
import { button, field, mountAdmin, settle, submit, type } from './adminMount.js'

vi.mock('../../../ui/admin/adminClient.js', () => ({
  adminClient: {
    unlock: vi.fn(),
    begin: vi.fn(),
    enroll: vi.fn(),
    finish: vi.fn(),
    lock: vi.fn(() => Promise.resolve({ ok: true })),
  },
}))
vi.mock('../../../ui/admin/recoveryCodesFile.js', () => ({ saveRecoveryCodes: vi.fn() }))

const { adminClient } = await import('../../../ui/admin/adminClient.js')
const { saveRecoveryCodes } = await import('../../../ui/admin/recoveryCodesFile.js')
const { adminSessionTag, clearAdminSession } = await import('../../../ui/core/adminSession.js')
const { default: AdminSecurityGate } = await import('../../../ui/admin/AdminSecurityGate.vue')

const SESSION = { authenticated: true, admin_token: 'adm', session_tag: 'tag7', expires_at: '2030-01-01T00:00:00Z' }
let view

beforeEach(() => {
  vi.clearAllMocks()
  clearAdminSession()
})
afterEach(() => view?.unmount())

describe('unlock step', () => {
  it('sends the admin password and code, sets the admin session and announces the unlock', async () => {
    adminClient.unlock.mockResolvedValue(SESSION)
    view = mountAdmin(AdminSecurityGate, { enabled: true, reset: false })
    await type(field(view.host, '管理密码'), 'console pass 1')
    await type(field(view.host, '认证器动态码'), '123456')
    await submit(view.host)
    expect(adminClient.unlock).toHaveBeenCalledWith({ admin_password: 'console pass 1', totp: '123456' })
    expect(adminSessionTag()).toBe('tag7')
    expect(view.events).toEqual([['unlocked', SESSION]])
  })

  it.each([
    ['a five-digit code', 'pw', '12345'],
    ['letters in the code', 'pw', '12a456'],
    ['no password', '', '123456'],
  ])('refuses %s before any request', async (_name, password, code) => {
    view = mountAdmin(AdminSecurityGate, { enabled: true, reset: false })
    await type(field(view.host, '管理密码'), password)
    await type(field(view.host, '认证器动态码'), code)
    await submit(view.host)
    expect(adminClient.unlock).not.toHaveBeenCalled()
  })

  it('a failure shows the service message, or the fallback, and keeps the fields', async () => {
    adminClient.unlock.mockRejectedValueOnce(Object.assign(new Error('管理密码或动态码不正确'), { status: 400 }))
    view = mountAdmin(AdminSecurityGate, { enabled: true, reset: false })
    await type(field(view.host, '管理密码'), 'console pass 1')
    await type(field(view.host, '认证器动态码'), '123456')
    await submit(view.host)
    expect(view.host.querySelector('[role=alert]').textContent).toBe('管理密码或动态码不正确')
    expect(field(view.host, '管理密码').value).toBe('console pass 1')
    adminClient.unlock.mockRejectedValueOnce(new Error(''))
    await submit(view.host)
    expect(view.host.querySelector('[role=alert]').textContent).toBe('验证未完成，请重试')
  })

  it('one request at a time', async () => {
    const answer = deferred()
    adminClient.unlock.mockReturnValue(answer.promise)
    view = mountAdmin(AdminSecurityGate, { enabled: true, reset: false })
    await type(field(view.host, '管理密码'), 'console pass 1')
    await type(field(view.host, '认证器动态码'), '123456')
    await submit(view.host)
    await submit(view.host)
    expect(adminClient.unlock).toHaveBeenCalledTimes(1)
    expect(button(view.host, '验证中…').disabled).toBe(true)
    answer.resolve(SESSION)
    await settle()
  })

  it('an unlock answered after the gate was removed locks that session at once', async () => {
    const answer = deferred()
    adminClient.unlock.mockReturnValue(answer.promise)
    view = mountAdmin(AdminSecurityGate, { enabled: true, reset: false })
    await type(field(view.host, '管理密码'), 'console pass 1')
    await type(field(view.host, '认证器动态码'), '123456')
    await submit(view.host)
    view.unmount()
    answer.resolve(SESSION)
    await settle()
    expect(adminClient.lock).toHaveBeenCalledWith('tag7')
    expect(adminSessionTag()).toBe('')
    expect(view.events).toEqual([])
    view = null
  })

  it('the recovery link asks for the reset mode', async () => {
    view = mountAdmin(AdminSecurityGate, { enabled: true, reset: false })
    button(view.host, '修改安全设置 / 恢复访问').click()
    expect(view.events).toEqual([['recover']])
  })
})

describe('setup steps', () => {
  async function toEmailStep(props = { enabled: false, reset: false }) {
    adminClient.begin.mockResolvedValue({ challenge_id: 'ch1' })
    view = mountAdmin(AdminSecurityGate, props)
    await type(field(view.host, '账号登录密码'), 'sign-in pass')
    await submit(view.host)
  }

  it('walks identity → e-mail → authenticator → recovery codes and enters only once they are saved', async () => {
    view = mountAdmin(AdminSecurityGate, { enabled: false, reset: false })
    expect(view.host.querySelector('.ad-gate').hasAttribute('data-update-lock')).toBe(false)
    view.unmount()
    await toEmailStep()
    expect(adminClient.begin).toHaveBeenCalledWith({
      login_password: 'sign-in pass', purpose: 'setup', admin_password: '', totp: '', recovery_code: '',
    })
    adminClient.enroll.mockResolvedValue({ secret: 'JBSWY3DPEHPK3PXP', qr_image: 'data:image/svg+xml;base64,PHN2Zy8+' })
    await type(field(view.host, '邮箱验证码'), '654321')
    await type(field(view.host, '新管理密码'), 'a long admin pass')
    await type(field(view.host, '确认管理密码'), 'a long admin pass')
    await submit(view.host)
    expect(adminClient.enroll).toHaveBeenCalledWith({
      challenge_id: 'ch1', email_code: '654321', admin_password: 'a long admin pass', confirm_password: 'a long admin pass',
    })
    expect(view.host.querySelector('img').getAttribute('src')).toBe('data:image/svg+xml;base64,PHN2Zy8+')
    expect(view.host.textContent).toContain('JBSWY3DPEHPK3PXP')

    const finished = { ...SESSION, recovery_codes: ['aaaa-bbbb-cccc', 'dddd-eeee-ffff'] }
    adminClient.finish.mockResolvedValue(finished)
    await type(field(view.host, '认证器动态码'), '111222')
    await submit(view.host)
    expect(adminClient.finish).toHaveBeenCalledWith({ challenge_id: 'ch1', totp: '111222' })
    expect(adminSessionTag()).toBe('tag7')
    expect(view.host.textContent).not.toContain('JBSWY3DPEHPK3PXP')
    expect([...view.host.querySelectorAll('ol li')].map((li) => li.textContent)).toEqual(['aaaa-bbbb-cccc', 'dddd-eeee-ffff'])

    expect(view.host.querySelector('.ad-gate').getAttribute('data-update-lock')).toBe('true')
    button(view.host, '保存恢复码文件').click()
    expect(saveRecoveryCodes).toHaveBeenCalledWith(['aaaa-bbbb-cccc', 'dddd-eeee-ffff'])
    const enter = button(view.host, '进入后台')
    expect(enter.disabled).toBe(true)
    const saved = view.host.querySelector('input[type=checkbox]')
    saved.checked = true
    saved.dispatchEvent(new Event('change'))
    await settle()
    expect(enter.disabled).toBe(false)
    enter.click()
    await settle()
    expect(view.events).toEqual([['unlocked', finished]])
    expect(view.host.querySelectorAll('ol li').length).toBe(0)
  })

  it('different admin passwords are refused before anything is sent', async () => {
    await toEmailStep()
    await type(field(view.host, '邮箱验证码'), '654321')
    await type(field(view.host, '新管理密码'), 'a long admin pass')
    await type(field(view.host, '确认管理密码'), 'a long admin pasS')
    await submit(view.host)
    expect(adminClient.enroll).not.toHaveBeenCalled()
    expect(view.host.querySelector('[role=alert]').textContent).toBe('两次管理密码不一致')
  })

  it('an admin password under 12 characters is refused by the form', async () => {
    await toEmailStep()
    await type(field(view.host, '邮箱验证码'), '654321')
    await type(field(view.host, '新管理密码'), 'short pass')
    await type(field(view.host, '确认管理密码'), 'short pass')
    await submit(view.host)
    expect(adminClient.enroll).not.toHaveBeenCalled()
  })

  it('"start again" clears the form and returns to the identity step', async () => {
    await toEmailStep()
    await type(field(view.host, '邮箱验证码'), '654321')
    button(view.host, '验证码未收到或已过期？重新开始').click()
    await settle()
    expect(field(view.host, '账号登录密码').value).toBe('')
  })

  it('a reset with the recovery switch on sends the admin password and code as empty texts', async () => {
    adminClient.begin.mockResolvedValue({ challenge_id: 'ch2' })
    view = mountAdmin(AdminSecurityGate, { enabled: true, reset: true })
    expect(view.host.querySelector('h2').textContent).toBe('重新设置后台安全')
    await type(field(view.host, '账号登录密码'), 'sign-in pass')
    await type(field(view.host, '当前管理密码'), 'typed before switching')
    const recovery = view.host.querySelectorAll('input[type=radio]')[1]
    recovery.checked = true
    recovery.dispatchEvent(new Event('change'))
    await settle()
    await type(field(view.host, '一次性恢复码'), 'aaaa-bbbb-cccc')
    await submit(view.host)
    expect(adminClient.begin).toHaveBeenCalledWith({
      login_password: 'sign-in pass', purpose: 'reset', admin_password: '', totp: '', recovery_code: 'aaaa-bbbb-cccc',
    })
    expect(view.host.textContent).toContain('验证码已发送至你的账号邮箱，5分钟内有效。')
  })

  it('a change of the reset mode clears the form and starts over', async () => {
    view = mountAdmin(AdminSecurityGate, { enabled: true, reset: true })
    await type(field(view.host, '账号登录密码'), 'sign-in pass')
    await view.setProps({ reset: false })
    expect(view.host.querySelector('h2').textContent).toBe('后台安全验证')
    await view.setProps({ reset: true })
    expect(field(view.host, '账号登录密码').value).toBe('')
  })
})
