import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest'

vi.mock('../../../ui/core/session.js', () => ({
  restoreSession: vi.fn(async () => {}),
  currentToken: vi.fn(() => 'tok'),
  loadProfile: vi.fn(),
  pingActivity: vi.fn(async () => {}),
}))
vi.mock('../../../ui/core/optionalModules.js', () => ({ callOptional: vi.fn(async () => undefined) }))

const session = await import('../../../ui/core/session.js')
const { shell } = await import('../../../ui/core/shellState.js')
const { connectAccount, completeSignIn } = await import('../../../ui/core/sessionCheck.js')

beforeEach(() => {
  vi.useFakeTimers()
  vi.clearAllMocks()
  session.currentToken.mockReturnValue('tok')
  Object.assign(shell, { signedIn: false, restoring: true, connectError: '', bootGeneration: 0 })
})
afterEach(() => vi.useRealTimers())

describe('session check', () => {
  test('without a token the sign-in gate follows', async () => {
    session.currentToken.mockReturnValue(null)
    await connectAccount()
    expect(shell).toMatchObject({ signedIn: false, restoring: false, connectError: '' })
    expect(session.loadProfile).not.toHaveBeenCalled()
  })

  test('a profile signs in and sends the activity ping', async () => {
    session.loadProfile.mockResolvedValue({ id: 7 })
    await connectAccount()
    expect(session.loadProfile).toHaveBeenCalledWith(true)
    expect(shell).toMatchObject({ signedIn: true, restoring: false, connectError: '' })
    expect(session.pingActivity).toHaveBeenCalledOnce()
  })

  test.each([
    ['a 401', { status: 401 }, ''],
    ['a server failure', { status: 502 }, '账户暂时无法连接'],
    ['a network failure', {}, '账户暂时无法连接'],
  ])('%s ends in the right state', async (_, fields, connectError) => {
    session.loadProfile.mockRejectedValue(Object.assign(new Error('x'), fields))
    await connectAccount()
    expect(shell).toMatchObject({ signedIn: false, restoring: false, connectError })
  })

  test('a check longer than 8 s shows the recovery panel, and still enters when it finishes', async () => {
    let answer
    session.loadProfile.mockReturnValue(new Promise((resolve) => (answer = resolve)))
    const check = connectAccount()
    await vi.advanceTimersByTimeAsync(7999)
    expect(shell).toMatchObject({ restoring: true, connectError: '' })
    await vi.advanceTimersByTimeAsync(1)
    expect(shell).toMatchObject({ restoring: false, connectError: '连接超时', signedIn: false })
    answer({ id: 1 })
    await check
    expect(shell).toMatchObject({ signedIn: true, connectError: '' })
  })

  test('a sign-in during a slow check wins; the late answer changes nothing', async () => {
    let fail
    session.loadProfile.mockReturnValue(new Promise((_, reject) => (fail = reject)))
    const check = connectAccount()
    await vi.advanceTimersByTimeAsync(10)
    completeSignIn()
    fail(Object.assign(new Error('late'), { status: 500 }))
    await check
    await vi.advanceTimersByTimeAsync(10_000)
    expect(shell).toMatchObject({ signedIn: true, restoring: false, connectError: '' })
  })
})
