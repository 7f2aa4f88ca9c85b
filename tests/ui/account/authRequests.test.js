import { beforeEach, expect, test, vi } from 'vitest'

vi.mock('../../../ui/core/serviceClient.js', () => ({ serviceRequest: vi.fn(async () => ({})) }))
const { serviceRequest } = await import('../../../ui/core/serviceClient.js')
const requests = await import('../../../ui/account/authRequests.js')

beforeEach(() => serviceRequest.mockClear())

const signal = new AbortController().signal
const lastCall = () => serviceRequest.mock.calls.at(-1)

test.each([
  [
    'sign-in start',
    () => requests.startChallenge('login', { email: 'Ada@Example.com', password: ' pw ', captchaId: 'c1', captcha: '1234' }, signal),
    '/auth/login',
    { flow: 'email-otp-v1', email: 'ada@example.com', password: ' pw ', captcha_id: 'c1', captcha: '1234' },
  ],
  [
    'reset start',
    () => requests.startChallenge('reset', { email: 'Ada@Example.com', password: 'ignored', captchaId: 'c1', captcha: '1234' }, signal),
    '/auth/password-reset/start',
    { flow: 'email-otp-v1', email: 'ada@example.com', password: '', captcha_id: 'c1', captcha: '1234' },
  ],
  [
    'sign-in verify',
    () => requests.finishChallenge('login', { challengeId: 'x', code: '123456', newPassword: 'p', confirmation: 'p' }, signal),
    '/auth/login/verify',
    { challenge_id: 'x', code: '123456', new_password: '', confirm_password: '' },
  ],
  [
    'reset finish',
    () => requests.finishChallenge('reset', { challengeId: 'x', code: '123456', newPassword: 'p1', confirmation: 'p2' }, signal),
    '/auth/password-reset/finish',
    { challenge_id: 'x', code: '123456', new_password: 'p1', confirm_password: 'p2' },
  ],
  ['sign-in resend', () => requests.resendChallenge('login', 'x', signal), '/auth/login/resend', { challenge_id: 'x' }],
  ['reset resend', () => requests.resendChallenge('reset', 'x', signal), '/auth/password-reset/resend', { challenge_id: 'x' }],
])('%s is a cancellable POST without the token, 30 s limit', async (_, call, path, body) => {
  await call()
  const [calledPath, options] = lastCall()
  expect(calledPath).toBe(path)
  expect(options).toEqual({ method: 'POST', timeout: 30_000, signal, body })
})

test('registration bodies are trimmed and normalised', async () => {
  await requests.sendRegistrationCode({ email: ' Ada@Example.COM ', captchaId: 'c9', captcha: ' 1234 ' })
  expect(lastCall()).toEqual(['/auth/send-code', { method: 'POST', body: { email: 'ada@example.com', captcha_id: 'c9', captcha: '1234' } }])
  await requests.register({ email: ' Ada@Example.COM ', username: ' abc ', password: ' pass word ', code: ' 123456 ', inviteCode: ' ab12 ' })
  expect(lastCall()).toEqual([
    '/auth/register',
    {
      method: 'POST',
      body: { email: 'ada@example.com', username: 'abc', password: ' pass word ', code: '123456', invite_code: 'AB12' },
    },
  ])
  await requests.register({ email: 'a@b.c', username: 'abc', password: 'x', code: '1', inviteCode: undefined })
  expect(lastCall()[1].body.invite_code).toBe('')
})

test('the image code is a plain GET', async () => {
  await requests.fetchCaptcha()
  expect(lastCall()).toEqual(['/auth/captcha'])
})
