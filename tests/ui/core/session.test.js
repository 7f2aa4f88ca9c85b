import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { deferred } from '../../support/deferred.js'
import { jsonAnswer } from './clientFixtures.js'

const MARKER = 'ewqzcy-jnvyved-z6'

vi.mock('../../../ui/core/hostFetch.js', () => ({ hostFetch: vi.fn() }))
vi.mock('../../../ui/core/host.js', () => ({
  isDesktopHost: vi.fn(() => true),
  sessionVault: { getToken: vi.fn(), setToken: vi.fn(), clearToken: vi.fn() },
}))

let host
let hostFetch
let session


// Fresh session modules for every case: the session's module state is per page life.
async function loadSession({ inHost = true } = {}) {
  vi.resetModules()
  host = await import('../../../ui/core/host.js')
  hostFetch = (await import('../../../ui/core/hostFetch.js')).hostFetch
  host.isDesktopHost.mockReturnValue(inHost)
  session = await import('../../../ui/core/session.js')
  return session
}

const flush = () => new Promise((resolve) => setTimeout(resolve, 0))

beforeEach(async () => {
  localStorage.clear()
  await loadSession()
  hostFetch.mockReset()
  for (const operation of Object.values(host.sessionVault)) operation.mockReset()
  // A vault that behaves like the credential store: what was written is read back.
  let secret = null
  host.sessionVault.setToken.mockImplementation(async ({ token }) => {
    secret = token
    return null
  })
  host.sessionVault.clearToken.mockImplementation(async () => {
    secret = null
    return null
  })
  host.sessionVault.getToken.mockImplementation(async () => ({ token: secret }))
  vi.spyOn(console, 'warn').mockImplementation(() => {})
})

afterEach(() => {
  vi.restoreAllMocks()
  vi.useRealTimers()
})

describe('token storage inside the desktop host', () => {
  it('keeps the token in memory and the vault, and only a marker in local storage', async () => {
    session.storeToken('secret-token')
    expect(session.currentToken()).toBe('secret-token')
    expect(localStorage.getItem('ombrix_token')).toBe(MARKER)
    await flush()
    expect(host.sessionVault.setToken).toHaveBeenCalledWith({ token: 'secret-token' })
  })

  it('serialises vault writes and survives a failed write', async () => {
    const slowWrite = deferred()
    host.sessionVault.setToken.mockReturnValueOnce(slowWrite.promise)
    session.storeToken('first')
    session.storeToken(null)
    session.storeToken('second')
    await flush()
    expect(host.sessionVault.clearToken).not.toHaveBeenCalled()
    slowWrite.reject(new Error('登录仅保留在当前窗口，系统安全存储暂不可用'))
    await flush()
    expect(host.sessionVault.clearToken).toHaveBeenCalledTimes(1)
    expect(host.sessionVault.setToken).toHaveBeenLastCalledWith({ token: 'second' })
    expect(session.currentToken()).toBe('second')
  })

  it('restores the token from the vault after a restart, in one run', async () => {
    localStorage.setItem('ombrix_token', MARKER)
    host.sessionVault.getToken.mockResolvedValue({ token: 'vault-token' })
    expect(session.currentToken()).toBe(MARKER)
    const first = session.restoreSession()
    expect(session.restoreSession()).toBe(first)
    await first
    expect(session.currentToken()).toBe('vault-token')
    expect(localStorage.getItem('ombrix_token')).toBe(MARKER)
    expect(host.sessionVault.getToken).toHaveBeenCalledTimes(1)
  })

  it('moves a raw token left by an older build into the vault', async () => {
    localStorage.setItem('ombrix_token', 'legacy-raw')
    const restore = session.restoreSession()
    expect(localStorage.getItem('ombrix_token')).toBe(MARKER)
    await restore
    await flush()
    expect(session.currentToken()).toBe('legacy-raw')
    expect(host.sessionVault.setToken).toHaveBeenCalledWith({ token: 'legacy-raw' })
    expect(localStorage.getItem('ombrix_token')).toBe(MARKER)
  })

  it('discards the restore when the user signs out while session_read is pending', async () => {
    localStorage.setItem('ombrix_token', MARKER)
    const read = deferred()
    host.sessionVault.getToken.mockReturnValue(read.promise)
    const restore = session.restoreSession()
    await flush()
    session.signOutLocally()
    read.resolve({ token: 'stale-token' })
    await restore
    expect(session.currentToken()).toBeNull()
    expect(localStorage.getItem('ombrix_token')).toBeNull()
  })

  it('waits for a pending vault write before reading', async () => {
    const write = deferred()
    host.sessionVault.setToken.mockReturnValueOnce(write.promise)
    session.storeToken('fresh')
    const restore = session.restoreSession()
    await flush()
    expect(host.sessionVault.getToken).not.toHaveBeenCalled()
    write.resolve(null)
    await restore
    expect(host.sessionVault.getToken).toHaveBeenCalledTimes(1)
  })

  it('leaves the marker when the vault cannot be read, and sends no Authorization', async () => {
    localStorage.setItem('ombrix_token', MARKER)
    host.sessionVault.getToken.mockRejectedValue(new Error('无法恢复登录，请重新登录'))
    await session.restoreSession()
    expect(console.warn).toHaveBeenCalledWith('[api] 安全存储暂不可用', '无法恢复登录，请重新登录')
    expect(session.currentToken()).toBe(MARKER)
    const { serviceRequest } = await import('../../../ui/core/serviceClient.js')
    hostFetch.mockResolvedValue(jsonAnswer(200, { id: 1 }))
    await serviceRequest('/auth/me', { auth: true })
    expect(hostFetch.mock.calls[0][1].headers).not.toHaveProperty('Authorization')
  })

  it('removes the marker when the vault holds nothing', async () => {
    localStorage.setItem('ombrix_token', MARKER)
    await session.restoreSession()
    expect(session.currentToken()).toBeNull()
    expect(localStorage.getItem('ombrix_token')).toBeNull()
  })
})

describe('token storage in a web page', () => {
  it('keeps the token itself over plain HTTP and uses no vault', async () => {
    await loadSession({ inHost: false })
    session.storeToken('web-token')
    await flush()
    expect(localStorage.getItem('ombrix_token')).toBe('web-token')
    expect(session.currentToken()).toBe('web-token')
    expect(host.sessionVault.setToken).not.toHaveBeenCalled()
  })

  describe('over HTTPS', () => {
    beforeEach(() => window.happyDOM.setURL('https://ombrix.example/'))
    afterEach(() => window.happyDOM.setURL('http://localhost:3000/'))

    it('stores the cookie marker and upgrades a raw token to a cookie session', async () => {
      await loadSession({ inHost: false })
      session.storeToken('t1')
      expect(localStorage.getItem('ombrix_token')).toBe('cookie-session-v1')

      await loadSession({ inHost: false })
      localStorage.setItem('ombrix_token', 'raw')
      hostFetch.mockResolvedValue(jsonAnswer(200, {}))
      await session.restoreSession()
      const [path, init] = hostFetch.mock.calls[0]
      expect(path).toBe('/api/auth/session')
      expect(init).toMatchObject({ method: 'POST', credentials: 'same-origin', headers: { Authorization: 'Bearer raw', 'X-OMBRIX-Session': 'web' } })
      expect(localStorage.getItem('ombrix_token')).toBe('cookie-session-v1')
    })

    it('signs out when the upgrade answers 401', async () => {
      await loadSession({ inHost: false })
      localStorage.setItem('ombrix_token', 'raw')
      localStorage.setItem('ombrix_email', 'a@b.c')
      hostFetch.mockResolvedValue(jsonAnswer(401, {}))
      await session.restoreSession()
      expect(localStorage.getItem('ombrix_token')).toBeNull()
      expect(session.accountEmail()).toBeNull()
    })
  })
})

describe('sign-out and logout', () => {
  it('signOutLocally clears token, e-mail, admin session and profile and raises ombrix:unauth', async () => {
    const { setAdminSession, adminSessionTag } = await import('../../../ui/core/adminSession.js')
    setAdminSession({ admin_token: 'a', session_tag: 't' })
    session.storeToken('tok')
    session.setAccountEmail('me@ombrix.test')
    session.patchProfile({ id: 5 })
    const unauth = vi.fn()
    window.addEventListener('ombrix:unauth', unauth)
    session.signOutLocally()
    window.removeEventListener('ombrix:unauth', unauth)
    expect(unauth).toHaveBeenCalledTimes(1)
    expect(session.currentToken()).toBeNull()
    expect(session.accountEmail()).toBeNull()
    expect(adminSessionTag()).toBe('')
    expect(session.profile.value).toBeNull()
    await flush()
    expect(host.sessionVault.clearToken).toHaveBeenCalled()
  })

  it('logout while offline still signs out locally and passes the error on', async () => {
    session.storeToken('tok')
    const offline = new TypeError('Failed to fetch')
    hostFetch.mockRejectedValue(offline)
    const unauth = vi.fn()
    window.addEventListener('ombrix:unauth', unauth)
    await expect(session.logout()).rejects.toBe(offline)
    window.removeEventListener('ombrix:unauth', unauth)
    expect(hostFetch.mock.calls[0][0]).toBe('/api/auth/logout')
    expect(hostFetch.mock.calls[0][1].headers.Authorization).toBe('Bearer tok')
    expect(session.currentToken()).toBeNull()
    expect(unauth).toHaveBeenCalledTimes(1)
  })

  it('logout without a sign-in sends nothing', async () => {
    await session.logout()
    expect(hostFetch).not.toHaveBeenCalled()
  })

  it('account key joins e-mail and token', () => {
    session.storeToken('tok')
    session.setAccountEmail('me@ombrix.test')
    expect(session.accountKey()).toBe('me@ombrix.test:tok')
  })
})

describe('account profile', () => {
  beforeEach(() => {
    session.storeToken('tok')
  })

  it('two loads within 5 s make one /auth/me request; force and age make new ones', async () => {
    vi.useFakeTimers({ toFake: ['Date'] })
    hostFetch.mockImplementation(async () => jsonAnswer(200, { id: 1, email: 'me@ombrix.test' }))
    const [a, b] = await Promise.all([session.loadProfile(), session.loadProfile()])
    expect(await session.loadProfile()).toEqual({ id: 1, email: 'me@ombrix.test' })
    expect(a).toBe(b)
    expect(hostFetch).toHaveBeenCalledTimes(1)
    expect(hostFetch.mock.calls[0][1]).toMatchObject({ priority: 'high' })
    await session.loadProfile(true)
    expect(hostFetch).toHaveBeenCalledTimes(2)
    vi.setSystemTime(Date.now() + 5000)
    await session.loadProfile()
    expect(hostFetch).toHaveBeenCalledTimes(3)
  })

  it('returns null when the token changed while loading', async () => {
    const answer = deferred()
    hostFetch.mockReturnValue(answer.promise)
    const load = session.loadProfile()
    await flush()
    session.storeToken('other')
    answer.resolve(jsonAnswer(200, { id: 1 }))
    expect(await load).toBeNull()
    expect(session.profile.value).toBeNull()
  })

  it('keeps a local patch made while loading', async () => {
    const answer = deferred()
    hostFetch.mockReturnValue(answer.promise)
    const load = session.loadProfile()
    await flush()
    session.patchProfile({ display_name: '新名字' })
    answer.resolve(jsonAnswer(200, { id: 1, display_name: '旧名字' }))
    expect(await load).toEqual({ display_name: '新名字' })
  })

  it('without a sign-in empties the profile and sends nothing', async () => {
    session.patchProfile({ id: 3 })
    session.storeToken(null)
    expect(await session.loadProfile()).toBeNull()
    expect(session.profile.value).toBeNull()
    expect(hostFetch).not.toHaveBeenCalled()
  })
})

describe('local account data, device and activity', () => {
  it('removes per-account keys, keeps public caches and runs the registered steps', async () => {
    const keys = {
      'ombrix-last-analysis-v3:x': '1', 'ombrix_favs:me@x': '[]', 'ombrix-sm-cache:me@x:feed?': '{}',
      'ombrix-ind-params': '{}', 'ombrix-school': 'ICT/SMC', ombrix_favs: '[]', 'ombrix-last-analysis': '{}',
      'ombrix_c_symbols': '{}', 'ombrix-interface-language': 'en',
    }
    for (const [key, value] of Object.entries(keys)) localStorage.setItem(key, value)
    const order = []
    session.registerAccountCleanup(() => order.push(`before:${localStorage.getItem('ombrix-school')}`), 'before')
    session.registerAccountCleanup(() => order.push(`after:${localStorage.getItem('ombrix-school')}`))
    const { favourites } = await import('../../../ui/market-data/favourites.js')
    favourites.value = ['BTCUSDT']
    session.clearLocalAccountData()
    expect(Object.keys({ ...localStorage }).sort()).toEqual(['ombrix-interface-language', 'ombrix_c_symbols'])
    expect(order).toEqual(['before:ICT/SMC', 'after:null'])
    expect(favourites.value).toEqual([])
  })

  it('keeps one device id and pings with it while signed in', async () => {
    const id = session.deviceId()
    expect(session.deviceId()).toBe(id)
    expect(localStorage.getItem('ombrix_device_id')).toBe(id)
    await session.pingActivity()
    expect(hostFetch).not.toHaveBeenCalled()
    session.storeToken('tok')
    hostFetch.mockResolvedValue(jsonAnswer(500, {}))
    await session.pingActivity()
    expect(hostFetch.mock.calls[0][0]).toBe('/api/v1/activity/ping')
    expect(JSON.parse(hostFetch.mock.calls[0][1].body)).toEqual({ device_id: id, platform: 'web' })
    expect(console.warn).toHaveBeenCalledWith('[settings] 异常', 'HTTP 500')
  })
})
