import { describe, expect, test } from 'vitest'
import {
  isEmail,
  credentialsError,
  codeStepError,
  sendCodeError,
  registrationError,
  maskEmail,
  secondsLeft,
  formatMinutesSeconds,
  acceptChallenge,
  resendWaitSeconds,
} from '../../../ui/account/authChecks.js'

describe('e-mail syntax', () => {
  test.each([
    ['ada@example.com', true],
    ['a@b.c', true],
    ['first.last@sub.example.org', true],
    ['ada@example', false],
    ['ada@@example.com', false],
    ['ada example@example.com', false],
    ['@example.com', false],
    ['ada@.com', false],
    ['ada@example.', false],
    ['', false],
  ])('%s → %s', (text, valid) => {
    expect(isEmail(text)).toBe(valid)
  })
})

describe('sign-in checks, in order', () => {
  const good = { mode: 'login', email: 'ada@example.com', password: 'secret', captcha: '1234' }
  test.each([
    [{}, ''],
    [{ email: 'ada@example' }, '请输入正确的注册邮箱'],
    [{ email: 'ada@example', password: '' }, '请输入正确的注册邮箱'],
    [{ password: '' }, '请输入密码'],
    [{ password: '', captcha: '' }, '请输入密码'],
    [{ captcha: '123' }, '请输入图中的 4 位数字验证码'],
    [{ captcha: '12a4' }, '请输入图中的 4 位数字验证码'],
    [{ captcha: '12345' }, '请输入图中的 4 位数字验证码'],
    [{ mode: 'reset', password: '' }, ''],
  ])('%o → %s', (change, message) => {
    expect(credentialsError({ ...good, ...change })).toBe(message)
  })

  test.each([
    [{ code: '123456' }, ''],
    [{ code: '12345' }, '请输入 6 位邮箱验证码'],
    [{ code: '12345a' }, '请输入 6 位邮箱验证码'],
    [{ mode: 'reset', code: '123456', newPassword: 'a'.repeat(7), confirmation: 'a'.repeat(7) }, '密码需 8–128 位'],
    [{ mode: 'reset', code: '123456', newPassword: 'a'.repeat(129), confirmation: 'a'.repeat(129) }, '密码需 8–128 位'],
    [{ mode: 'reset', code: '123456', newPassword: 'a'.repeat(8), confirmation: 'a'.repeat(8) }, ''],
    [{ mode: 'reset', code: '123456', newPassword: 'a'.repeat(128), confirmation: 'a'.repeat(128) }, ''],
    [{ mode: 'reset', code: '123456', newPassword: 'a'.repeat(8), confirmation: 'b'.repeat(8) }, '两次输入的密码不一致'],
  ])('code step %o → %s', (fields, message) => {
    expect(codeStepError({ mode: 'login', ...fields })).toBe(message)
  })
})

describe('registration checks, in order', () => {
  const good = {
    email: ' Ada@Example.com ',
    username: 'ada',
    password: 'password1',
    confirmation: 'password1',
    code: ' 123456 ',
    agreed: true,
  }
  test.each([
    [{}, ''],
    [{ email: 'ada@example' }, '邮箱格式不正确'],
    [{ username: 'ab' }, '用户名需要 3-30 个字符'],
    [{ username: 'a'.repeat(31) }, '用户名需要 3-30 个字符'],
    [{ username: ' abc ' }, ''],
    [{ username: '  ab  ' }, '用户名需要 3-30 个字符'],
    [{ password: ' short ', confirmation: ' short ' }, '密码需 8–128 位'],
    [{ confirmation: 'password2' }, '两次输入的密码不一致'],
    [{ code: '12345' }, '请输入 6 位邮箱验证码'],
    [{ agreed: false }, '请先勾选同意《用户协议》与《隐私政策》'],
    [{ agreed: false, code: '1' }, '请输入 6 位邮箱验证码'],
  ])('%o → %s', (change, message) => {
    expect(registrationError({ ...good, ...change })).toBe(message)
  })

  test.each([
    [{ email: 'ada@example.com', captcha: ' 1234 ' }, ''],
    [{ email: 'ada@example', captcha: '1234' }, '请先填写正确的邮箱'],
    [{ email: 'ada@example.com', captcha: '12' }, '请先填写图中的 4 位数字验证码'],
  ])('send code %o → %s', (fields, message) => {
    expect(sendCodeError(fields)).toBe(message)
  })
})

describe('challenges and counters', () => {
  const NOW = 1_000_000

  test('a challenge sets both deadlines', () => {
    expect(acceptChallenge({ challenge_id: 'c1', requires_email_verification: true, expires_in: 300, resend_after: 45 }, NOW)).toEqual({
      challengeId: 'c1',
      codeDeadline: NOW + 300_000,
      resendDeadline: NOW + 45_000,
    })
  })

  test('a resend_after of 0 or none waits 60 s; a missing expires_in leaves no code lifetime', () => {
    const zero = acceptChallenge({ challenge_id: 'c', requires_email_verification: true, resend_after: 0 }, NOW)
    expect(zero.resendDeadline).toBe(NOW + 60_000)
    expect(zero.codeDeadline).toBe(0)
    expect(secondsLeft(zero.codeDeadline, NOW)).toBe(0)
  })

  test.each([
    [{ requires_email_verification: true }],
    [{ challenge_id: 'c', requires_email_verification: 'true' }],
    [{ challenge_id: 'c' }],
    [null],
  ])('refuses %o', (answer) => {
    expect(() => acceptChallenge(answer, NOW)).toThrow('验证服务正在更新，请刷新页面或更新客户端后重试')
  })

  test.each([
    [{ status: 429, retryAfter: 30 }, 30],
    [{ status: 429, retryAfter: 0 }, 1],
    [{ status: 429 }, 60],
    [{ status: 400 }, null],
  ])('resend wait after %o is %s', (error, seconds) => {
    expect(resendWaitSeconds(error)).toBe(seconds)
  })

  test('counters round up and never go below zero', () => {
    expect(secondsLeft(NOW + 1001, NOW)).toBe(2)
    expect(secondsLeft(NOW - 5000, NOW)).toBe(0)
    expect(formatMinutesSeconds(272)).toBe('4:32')
    expect(formatMinutesSeconds(5)).toBe('0:05')
  })

  test('the masked e-mail keeps two characters and the domain', () => {
    expect(maskEmail('alice@example.com')).toBe('al***@example.com')
    expect(maskEmail('a@x.io')).toBe('a***@x.io')
  })
})
