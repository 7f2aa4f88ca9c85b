import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest'

vi.mock('../../../ui/core/serviceClient.js', () => ({ serviceRequest: vi.fn(async () => ({})) }))
const session = { token: 'tok', email: 'a@example.com' }
vi.mock('../../../ui/core/session.js', () => ({
  currentToken: () => session.token,
  accountKey: () => `${session.email}:${session.token ?? ''}`,
  registerAccountCleanup: vi.fn(),
}))
const { serviceRequest } = await import('../../../ui/core/serviceClient.js')
const sync = await import('../../../ui/account/settingsSync.js')

beforeEach(() => {
  localStorage.clear()
  serviceRequest.mockReset()
  session.token = 'tok'
  session.email = 'a@example.com'
  vi.useFakeTimers()
})
afterEach(() => {
  sync.cancelSettingsPush()
  vi.useRealTimers()
})

const puts = () => serviceRequest.mock.calls.filter(([, o]) => o?.method === 'PUT').map(([, o]) => o.body.settings)

describe('pull', () => {
  test.each([
    // local before, remote answer, local after, pushed at once
    [{}, { 'ombrix-school': 'chan' }, { 'ombrix-school': 'chan' }, null],
    [{ 'ombrix-school': 'wyckoff' }, { 'ombrix-school': 'chan' }, { 'ombrix-school': 'chan' }, null],
    [{ 'ombrix-school': 'wyckoff' }, {}, { 'ombrix-school': 'wyckoff' }, { 'ombrix-school': 'wyckoff' }],
    [
      { 'ombrix-school': 'wyckoff', 'ombrix-ind-params': '{"ma":5}' },
      { 'ombrix-school': 'chan', 'ombrix-ind-params': 7 },
      { 'ombrix-school': 'chan', 'ombrix-ind-params': '{"ma":5}' },
      { 'ombrix-school': 'chan', 'ombrix-ind-params': '{"ma":5}' },
    ],
    [{}, { other: 'x', 'ombrix-school': null }, {}, null],
  ])('local %j + remote %j', async (local, remote, after, pushed) => {
    for (const [k, v] of Object.entries(local)) localStorage.setItem(k, v)
    serviceRequest.mockImplementation(async (path, o) => (o?.method === 'PUT' ? {} : { settings: remote }))
    await sync.pullSettings({ timeout: 2000 })
    expect(serviceRequest.mock.calls[0]).toEqual(['/v1/user/settings', { auth: true, timeout: 2000 }])
    expect(sync.localSettings()).toEqual(after)
    expect(puts()).toEqual(pushed ? [pushed] : [])
    expect(localStorage.getItem('other')).toBeNull()
  })

  test('an answer for another account is ignored', async () => {
    serviceRequest.mockImplementation(async () => {
      session.token = 'other'
      return { settings: { 'ombrix-school': 'chan' } }
    })
    await sync.pullSettings()
    expect(localStorage.getItem('ombrix-school')).toBeNull()
  })

  test('nothing is requested signed out, and failures are swallowed', async () => {
    session.token = null
    await sync.pullSettings()
    expect(serviceRequest).not.toHaveBeenCalled()
    session.token = 'tok'
    serviceRequest.mockRejectedValue(new Error('offline'))
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    await expect(sync.pullSettings()).resolves.toBeUndefined()
    warn.mockRestore()
  })
})

describe('push', () => {
  test('debounces to one request 1200 ms after the last change', async () => {
    localStorage.setItem('ombrix-school', 'a')
    sync.requestSettingsUpload()
    await vi.advanceTimersByTimeAsync(1000)
    localStorage.setItem('ombrix-school', 'b')
    sync.requestSettingsUpload()
    await vi.advanceTimersByTimeAsync(1199)
    expect(puts()).toEqual([])
    await vi.advanceTimersByTimeAsync(1)
    expect(puts()).toEqual([{ 'ombrix-school': 'b' }])
  })

  test('a push scheduled under one account never goes out under another', async () => {
    localStorage.setItem('ombrix-school', 'a')
    sync.requestSettingsUpload()
    session.token = 'next'
    await vi.advanceTimersByTimeAsync(1200)
    expect(puts()).toEqual([])
  })

  test('cancelling drops the pending push', async () => {
    localStorage.setItem('ombrix-school', 'a')
    sync.requestSettingsUpload()
    sync.cancelSettingsPush()
    await vi.advanceTimersByTimeAsync(2000)
    expect(puts()).toEqual([])
  })
})
