// The console's access controller against a small fake service behind the real service client: the
// pending lock is delivered before the status is read, locking offline, expiry at the next check, the
// periodic check, and a locked answer to a panel request sending the console back to its gate.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { jsonAnswer } from '../core/clientFixtures.js'

vi.mock('../../../ui/core/hostFetch.js', () => ({ hostFetch: vi.fn() }))

const EMAIL = 'admin@ombrix.test'
const PENDING_KEY = `ombrix-admin-lock-pending:${EMAIL}`
const FUTURE = '2030-01-01T00:00:00Z'

let hostFetch
let client
let access
let adminAccess
let core

// The fake service: route "METHOD /path" → handler(body, headers) answering [status, body]; every call
// is recorded. `offline` makes every request fail like a dropped network.
function fakeService() {
  const service = { calls: [], offline: false, routes: new Map() }
  hostFetch.mockImplementation(async (url, init) => {
    const path = new URL(url, 'http://local').pathname.replace(/^\/api/, '')
    const body = init.body ? JSON.parse(init.body) : undefined
    service.calls.push({ method: init.method, path, body, headers: init.headers })
    if (service.offline) throw new TypeError('Failed to fetch')
    const handler = service.routes.get(`${init.method} ${path}`)
    if (!handler) return jsonAnswer(404, { detail: 'not found' })
    const [status, answer] = handler(body, init.headers)
    return jsonAnswer(status, answer)
  })
  return service
}

const flush = async () => {
  for (let i = 0; i < 10; i += 1) await Promise.resolve()
  await new Promise((resolve) => setTimeout(resolve, 0))
}

beforeEach(async () => {
  vi.resetModules()
  localStorage.clear()
  localStorage.setItem('ombrix_token', 'sign-in-token')
  localStorage.setItem('ombrix_email', EMAIL)
  hostFetch = (await import('../../../ui/core/hostFetch.js')).hostFetch
  core = await import('../../../ui/core/serviceClient.js')
  client = (await import('../../../ui/admin/adminClient.js')).adminClient
  adminAccess = await import('../../../ui/admin/adminAccess.js')
})

afterEach(() => {
  access?.stop()
  access = null
  vi.useRealTimers()
  hostFetch.mockReset()
})

function statusRoute(service, answer) {
  service.routes.set('GET /admin/security/status', () => [200, answer])
}

describe('status check', () => {
  it('delivers a pending lock first, then reads the status and opens the panels with its session', async () => {
    const service = fakeService()
    service.routes.set('POST /admin/security/lock', () => [200, { ok: true }])
    statusRoute(service, { enabled: true, authenticated: true, admin_token: 'adm', session_tag: 't9', expires_at: FUTURE })
    localStorage.setItem(PENDING_KEY, '*')
    access = adminAccess.createAdminAccess()
    access.start()
    expect(access.state.phase).toBe('checking')
    await flush()
    expect(service.calls.map((c) => `${c.method} ${c.path}`)).toEqual(['POST /admin/security/lock', 'GET /admin/security/status'])
    expect(service.calls[0].body).toEqual({ session_tag: '' })
    expect(service.calls[0].headers['X-OMBRIX-Admin-Client']).toBe('web')
    expect(localStorage.getItem(PENDING_KEY)).toBeNull()
    expect(access.state).toMatchObject({ phase: 'unlocked', sessionTag: 't9', expiresAt: Date.parse(FUTURE) })
    expect(core.adminSessionTag()).toBe('t9')
  })

  it('does not read the status while the pending lock cannot be delivered, and retries both', async () => {
    const service = fakeService()
    service.routes.set('POST /admin/security/lock', () => [503, { detail: '服务维护中' }])
    statusRoute(service, { enabled: true, authenticated: false })
    localStorage.setItem(PENDING_KEY, 'old-tag')
    access = adminAccess.createAdminAccess()
    access.start()
    await flush()
    expect(access.state).toMatchObject({ phase: 'error', error: '服务维护中' })
    expect(service.calls.some((c) => c.path === '/admin/security/status')).toBe(false)
    expect(localStorage.getItem(PENDING_KEY)).toBe('old-tag')

    service.routes.set('POST /admin/security/lock', () => [200, { ok: true }])
    await access.check()
    expect(service.calls.at(-2)).toMatchObject({ path: '/admin/security/lock', body: { session_tag: 'old-tag' } })
    expect(access.state.phase).toBe('locked')
    expect(localStorage.getItem(PENDING_KEY)).toBeNull()
  })

  it('keeps a pending lock that was replaced while the first one was on its way', async () => {
    const service = fakeService()
    service.routes.set('POST /admin/security/lock', () => {
      localStorage.setItem(PENDING_KEY, 'newer')
      return [200, { ok: true }]
    })
    statusRoute(service, { enabled: true, authenticated: false })
    localStorage.setItem(PENDING_KEY, 'older')
    access = adminAccess.createAdminAccess()
    access.start()
    await flush()
    expect(localStorage.getItem(PENDING_KEY)).toBe('newer')
  })

  it('a service without admin credentials opens the setup gate', async () => {
    const service = fakeService()
    statusRoute(service, { enabled: false, authenticated: false })
    access = adminAccess.createAdminAccess()
    access.start()
    await flush()
    expect(access.state).toMatchObject({ phase: 'setup', enabled: false })
  })
})

describe('locking', () => {
  async function unlockedConsole(service) {
    service.routes.set('POST /admin/security/lock', () => [200, { ok: true }])
    statusRoute(service, { enabled: true, authenticated: true, admin_token: 'adm', session_tag: 't1', expires_at: FUTURE })
    access = adminAccess.createAdminAccess()
    access.start()
    await flush()
    expect(access.state.phase).toBe('unlocked')
  }

  it('the lock button ends the session on the service and forgets it on the client', async () => {
    const service = fakeService()
    await unlockedConsole(service)
    expect(await access.lock()).toBe(true)
    expect(service.calls.at(-1)).toMatchObject({ path: '/admin/security/lock', body: { session_tag: 't1' } })
    expect(access.state).toMatchObject({ phase: 'locked', sessionTag: '', lockError: '' })
    expect(core.adminSessionTag()).toBe('')
    expect(localStorage.getItem(PENDING_KEY)).toBeNull()
  })

  it('offline: locks on screen, shows the lock error, and the next visit delivers the lock before the status', async () => {
    const service = fakeService()
    await unlockedConsole(service)
    service.offline = true
    expect(await access.lock()).toBe(false)
    expect(access.state).toMatchObject({ phase: 'locked', lockError: adminAccess.LOCK_FAILED })
    expect(localStorage.getItem(PENDING_KEY)).toBe('t1')
    access.stop()

    service.offline = false
    statusRoute(service, { enabled: true, authenticated: false })
    const before = service.calls.length
    access = adminAccess.createAdminAccess()
    access.start()
    await flush()
    expect(service.calls.slice(before).map((c) => c.path)).toEqual(['/admin/security/lock', '/admin/security/status'])
    expect(service.calls[before].body).toEqual({ session_tag: 't1' })
    expect(access.state.phase).toBe('locked')
  })

  it('a page without storage still sends the lock', async () => {
    const service = fakeService()
    service.routes.set('POST /admin/security/lock', () => [200, { ok: true }])
    statusRoute(service, { enabled: true, authenticated: true, admin_token: 'adm', session_tag: 't1', expires_at: FUTURE })
    const storage = { read: () => null, write: () => false, remove: () => true }
    access = adminAccess.createAdminAccess({ storage })
    access.start()
    await flush()
    expect(await access.lock()).toBe(true)
    expect(service.calls.at(-1)).toMatchObject({ path: '/admin/security/lock', body: { session_tag: 't1' } })
  })

  it('security settings lock first and turn the reset mode on only when that worked', async () => {
    const service = fakeService()
    await unlockedConsole(service)
    service.offline = true
    await access.openSecuritySettings()
    expect(access.state.phase).toBe('locked')
    service.offline = false
    access.unlocked({ admin_token: 'adm2', session_tag: 't2', expires_at: FUTURE })
    await access.openSecuritySettings()
    expect(access.state.phase).toBe('recovering')
  })

  it('a locked answer to a panel request sends the console back to its gate', async () => {
    const service = fakeService()
    await unlockedConsole(service)
    service.routes.set('GET /admin/overview', (_body, headers) => {
      expect(headers['X-OMBRIX-Admin-Session']).toBe('adm')
      return [403, { detail: { code: 'ADMIN_LOCKED', message: '后台已锁定，请重新验证' } }]
    })
    await expect(client.overview(false)).rejects.toMatchObject({ status: 403, code: 'ADMIN_LOCKED' })
    expect(access.state.phase).toBe('locked')
    expect(core.adminSessionTag()).toBe('')
  })

  it('a locked answer on a security path does not lock the console by itself', async () => {
    const service = fakeService()
    await unlockedConsole(service)
    service.routes.set('POST /admin/security/unlock', () => [403, { detail: { code: 'ADMIN_LOCKED', message: 'x' } }])
    await expect(client.unlock({ admin_password: 'p', totp: '123456' })).rejects.toThrow()
    expect(access.state.phase).toBe('unlocked')
  })
})

describe('session check', () => {
  it('locks at the next 15 s check when the expiry has passed, without asking the service', async () => {
    vi.useFakeTimers({ now: Date.parse('2029-12-31T23:59:50Z'), toFake: ['setInterval', 'clearInterval', 'Date'] })
    const service = fakeService()
    statusRoute(service, { enabled: true, authenticated: true, admin_token: 'adm', session_tag: 't1', expires_at: FUTURE })
    access = adminAccess.createAdminAccess()
    access.start()
    await flush()
    expect(access.state.phase).toBe('unlocked')
    const calls = service.calls.length
    vi.advanceTimersByTime(15_000)
    await flush()
    expect(access.state.phase).toBe('locked')
    expect(service.calls.length).toBe(calls)
  })

  it.each([
    ['not authenticated', 200, { enabled: true, authenticated: false }, 'locked'],
    ['ADMIN_LOCKED', 403, { detail: { code: 'ADMIN_LOCKED', message: 'x' } }, 'locked'],
    ['LOGIN_EXPIRED', 403, { detail: { code: 'LOGIN_EXPIRED', message: 'x' } }, 'locked'],
    ['a server fault changes nothing', 500, { detail: 'boom' }, 'unlocked'],
  ])('every 15 s while visible: %s', async (_name, status, answer, phase) => {
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] })
    const service = fakeService()
    statusRoute(service, { enabled: true, authenticated: true, admin_token: 'adm', session_tag: 't1', expires_at: FUTURE })
    access = adminAccess.createAdminAccess()
    access.start()
    await flush()
    service.routes.set('GET /admin/security/status', () => [status, answer])
    vi.advanceTimersByTime(15_000)
    await flush()
    expect(access.state.phase).toBe(phase)
  })

  it('does nothing while the console is not on the visible tab', async () => {
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] })
    const service = fakeService()
    statusRoute(service, { enabled: true, authenticated: true, admin_token: 'adm', session_tag: 't1', expires_at: FUTURE })
    let active = true
    access = adminAccess.createAdminAccess({ active: () => active })
    access.start()
    await flush()
    active = false
    const calls = service.calls.length
    vi.advanceTimersByTime(45_000)
    await flush()
    expect(service.calls.length).toBe(calls)
  })

  it('stops listening when the console is removed', async () => {
    const service = fakeService()
    statusRoute(service, { enabled: true, authenticated: true, admin_token: 'adm', session_tag: 't1', expires_at: FUTURE })
    access = adminAccess.createAdminAccess()
    access.start()
    await flush()
    access.stop()
    window.dispatchEvent(new Event('ombrix:admin-locked'))
    expect(access.state.phase).toBe('unlocked')
  })
})
