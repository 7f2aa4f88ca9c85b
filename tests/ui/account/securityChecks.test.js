import { describe, expect, test } from 'vitest'
import {
  canConfirm,
  completionToast,
  newPasswordError,
  resendSecondsLeft,
  sendLabel,
  stepAfterVerify,
} from '../../../ui/account/securityChecks.js'

describe('security flow rules', () => {
  test.each([
    ['password', 'new'],
    ['delete', 'code'],
  ])('after verifying, %s goes to step %s', (purpose, step) => {
    expect(stepAfterVerify(purpose)).toBe(step)
  })

  test.each([
    ['1234567', '1234567', '新密码至少 8 位'],
    ['12345678', '12345679', '两次新密码不一致'],
    ['12345678', '12345678', null],
    ['密码密码密码密码', '密码密码密码密码', null],
  ])('new password %j / %j → %s', (password, confirmation, error) => {
    expect(newPasswordError(password, confirmation)).toBe(error)
  })

  const ready = { purpose: 'password', busy: false, codeSent: true, code: '123456', acknowledged: false }
  test.each([
    [{}, true],
    [{ busy: true }, false],
    [{ codeSent: false }, false],
    [{ code: '12345' }, false],
    [{ code: '1234567' }, false],
    [{ code: '12345a' }, false],
    [{ purpose: 'delete' }, false],
    [{ purpose: 'delete', acknowledged: true }, true],
  ])('confirm with %j enabled: %s', (change, enabled) => {
    expect(canConfirm({ ...ready, ...change })).toBe(enabled)
  })

  test.each([
    [{ step: 'new', busy: false, secondsLeft: 0, codeSent: false }, { text: '获取邮箱验证码' }],
    [{ step: 'new', busy: true, secondsLeft: 0, codeSent: false }, { text: '正在发送…' }],
    [{ step: 'new', busy: false, secondsLeft: 42, codeSent: false }, { seconds: 42 }],
    [{ step: 'code', busy: false, secondsLeft: 0, codeSent: false }, { text: '获取验证码' }],
    [{ step: 'code', busy: false, secondsLeft: 0, codeSent: true }, { text: '重新获取' }],
    [{ step: 'code', busy: false, secondsLeft: 5, codeSent: true }, { seconds: 5 }],
  ])('send button for %j', (state, label) => {
    expect(sendLabel(state)).toEqual(label)
  })

  test.each([
    [60_000, 0, 60],
    [60_000, 59_001, 1],
    [60_000, 60_000, 0],
    [0, 5_000, 0],
  ])('deadline %i at %i leaves %i s', (deadline, now, seconds) => {
    expect(resendSecondsLeft(deadline, now)).toBe(seconds)
  })

  test('completion toasts', () => {
    expect(completionToast('password')).toBe('密码已修改，请重新登录')
    expect(completionToast('delete')).toBe('账号已注销')
  })
})
