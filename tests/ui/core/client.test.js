import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { jsonAnswer, ndjsonAnswer, fakeResponse, line } from './clientFixtures.js'

vi.mock('../../../ui/core/hostFetch.js', () => ({ hostFetch: vi.fn() }))
vi.mock('../../../ui/core/host.js', () => ({
  isDesktopHost: vi.fn(() => false),
  sessionVault: { getToken: vi.fn(), setToken: vi.fn(), clearToken: vi.fn() },
}))

const { hostFetch } = await import('../../../ui/core/hostFetch.js')
const { isDesktopHost } = await import('../../../ui/core/host.js')
const client = await import('../../../ui/core/serviceClient.js')
const session = await import('../../../ui/core/sessionState.js')
const { serviceRequest, setAdminSession, adminSessionTag } = client

function sentInit(call = 0) {
  return hostFetch.mock.calls[call][1]
}

beforeEach(() => {
  localStorage.clear()
  hostFetch.mockReset()
  isDesktopHost.mockReturnValue(false)
  window.__ombrixPendingMutations = 0
  vi.spyOn(console, 'warn').mockImplementation(() => {})
  vi.spyOn(console, 'error').mockImplementation(() => {})
})

afterEach(() => {
  vi.restoreAllMocks()
  vi.useRealTimers()
  client.clearAdminSession()
})

describe('serviceRequest: request shape', () => {
  it('sends /api + path with JSON body, priority, credentials and a bearer token', async () => {
    localStorage.setItem('ombrix_token', 'tok-1')
    hostFetch.mockResolvedValue(jsonAnswer(200, { ok: true }))
    const answer = await serviceRequest('/favorites', { method: 'post', body: { symbol: 'BTCUSDT' }, auth: true, priority: 'high' })
    expect(answer).toEqual({ ok: true })
    expect(hostFetch.mock.calls[0][0]).toBe('/api/favorites')
    const init = sentInit()
    expect(init).toMatchObject({ method: 'POST', priority: 'high', credentials: 'same-origin', body: '{"symbol":"BTCUSDT"}' })
    expect(init.headers).toEqual({ 'Content-Type': 'application/json', Authorization: 'Bearer tok-1' })
    expect(init.signal).toBeInstanceOf(AbortSignal)
  })

  it.each([
    ['desktop host marker', true, 'ewqzcy-jnvyved-z6'],
    ['web cookie marker', false, 'cookie-session-v1'],
  ])('never sends a mode marker as a token (%s)', async (_name, inHost, marker) => {
    isDesktopHost.mockReturnValue(inHost)
    localStorage.setItem('ombrix_token', marker)
    hostFetch.mockResolvedValue(jsonAnswer(200, {}))
    await serviceRequest('/auth/me', { auth: true })
    expect(sentInit().headers).not.toHaveProperty('Authorization')
  })

  it('adds the admin client and admin session headers on /admin/ paths only', async () => {
    hostFetch.mockResolvedValue(jsonAnswer(200, {}))
    setAdminSession({ admin_token: 'adm', session_tag: 'tag-1' })
    isDesktopHost.mockReturnValue(true)
    await serviceRequest('/admin/users')
    await serviceRequest('/symbols')
    expect(sentInit(0).headers).toEqual({ 'X-OMBRIX-Admin-Client': 'native', 'X-OMBRIX-Admin-Session': 'adm' })
    expect(sentInit(1).headers).toEqual({})
    expect(adminSessionTag()).toBe('tag-1')
  })

  it('marks sign-in calls and admin calls of a web page over HTTPS as "web"', async () => {
    window.happyDOM.setURL('https://ombrix.example/')
    try {
      hostFetch.mockResolvedValue(jsonAnswer(200, {}))
      await serviceRequest('/auth/login', { method: 'POST', body: {} })
      await serviceRequest('/auth/me')
      await serviceRequest('/admin/users')
      expect(sentInit(0).headers['X-OMBRIX-Session']).toBe('web')
      expect(sentInit(1).headers).not.toHaveProperty('X-OMBRIX-Session')
      expect(sentInit(2).headers['X-OMBRIX-Admin-Client']).toBe('web')
    } finally {
      window.happyDOM.setURL('http://localhost:3000/')
    }
  })

  it('keeps the admin token when a record has no admin_token field, clears it when falsy', () => {
    setAdminSession({ admin_token: 'a1', session_tag: 't1' })
    setAdminSession({ session_tag: 't2' })
    expect(client.adminSessionTag()).toBe('t2')
    setAdminSession({ admin_token: null })
    expect(client.adminSessionTag()).toBe('')
  })
})

describe('serviceRequest: failure mapping', () => {
  const cases = [
    ['non-2xx with a text detail', jsonAnswer(400, { detail: '参数错误' }), { message: '参数错误', status: 400 }],
    ['non-2xx with detail.message and code', jsonAnswer(409, { detail: { message: '已存在', code: 'DUP' } }), { message: '已存在', status: 409, code: 'DUP' }],
    ['non-2xx without detail', jsonAnswer(500, { nothing: 1 }), { message: 'HTTP 500', status: 500 }],
    ['non-2xx with unreadable body', fakeResponse({ status: 503, body: '<html>' }), { message: 'HTTP 503', status: 503 }],
    ['non-2xx detail rewritten', jsonAnswer(400, { detail: '盘解失败：流派视角不可用' }), { message: '解盘失败：分析视角不可用' }],
    ['2xx body that is not JSON', fakeResponse({ status: 200, body: 'not json' }), { message: '服务器返回异常，请稍后重试' }],
    ['2xx error envelope with detail', jsonAnswer(200, { _ombrix_error: true, status: 422, detail: { message: '流派无效', code: 'BAD' } }), { message: '视角无效', status: 422, code: 'BAD' }],
    ['2xx error envelope without detail', jsonAnswer(200, { _ombrix_error: true, status: 500 }), { message: '本次解盘未完成，请重试', status: 500 }],
  ]
  it.each(cases)('%s', async (_name, response, expected) => {
    hostFetch.mockResolvedValue(response)
    await expect(serviceRequest('/panjie/history')).rejects.toMatchObject(expected)
  })

  it('passes a network failure of the egress on unchanged and logs it', async () => {
    const failure = new TypeError('Failed to fetch')
    hostFetch.mockRejectedValue(failure)
    await expect(serviceRequest('/symbols')).rejects.toBe(failure)
    expect(console.warn).toHaveBeenCalledWith('[api] 请求失败', 'GET', '/symbols', 'Failed to fetch')
  })

  it('turns a deadline expiry into "请求超时，请重试"', async () => {
    vi.useFakeTimers()
    hostFetch.mockImplementation((_path, init) => new Promise((_resolve, reject) => {
      init.signal.addEventListener('abort', () => reject(init.signal.reason))
    }))
    const pending = serviceRequest('/symbols', { timeout: 1000 })
    const outcome = expect(pending).rejects.toMatchObject({ message: '请求超时，请重试' })
    await vi.advanceTimersByTimeAsync(1000)
    await outcome
  })

  it('turns an abort the caller did not ask for into the time-out text', async () => {
    const abort = new Error('cancelled by host')
    abort.name = 'AbortError'
    hostFetch.mockRejectedValue(abort)
    await expect(serviceRequest('/symbols')).rejects.toMatchObject({ message: '请求超时，请重试' })
  })

  it('passes the caller\'s abort on as the abort error itself', async () => {
    const controller = new AbortController()
    hostFetch.mockImplementation(() => new Promise(() => {}))
    const pending = serviceRequest('/symbols', { signal: controller.signal })
    controller.abort()
    await expect(pending).rejects.toMatchObject({ name: 'AbortError' })
  })

  it('signs out on 401 with auth and still fails with the mapped message', async () => {
    localStorage.setItem('ombrix_token', 'tok')
    localStorage.setItem('ombrix_email', 'a@b.c')
    const unauth = vi.fn()
    window.addEventListener('ombrix:unauth', unauth)
    hostFetch.mockResolvedValue(jsonAnswer(401, { detail: '登录已过期' }))
    await expect(serviceRequest('/auth/me', { auth: true })).rejects.toMatchObject({ message: '登录已过期', status: 401 })
    expect(unauth).toHaveBeenCalledTimes(1)
    expect(localStorage.getItem('ombrix_token')).toBeNull()
    expect(localStorage.getItem('ombrix_email')).toBeNull()
    window.removeEventListener('ombrix:unauth', unauth)
  })

  it('does not sign out on 401 without auth', async () => {
    localStorage.setItem('ombrix_token', 'tok')
    hostFetch.mockResolvedValue(jsonAnswer(401, { detail: '密码错误' }))
    await expect(serviceRequest('/auth/login', { method: 'POST', body: {} })).rejects.toMatchObject({ status: 401 })
    expect(localStorage.getItem('ombrix_token')).toBe('tok')
  })

  it.each([
    ['a 401 status', jsonAnswer(401, { detail: '登录已过期' })],
    ['an error envelope with status 401', jsonAnswer(200, { _ombrix_error: 1, status: 401, detail: '请重新登录' })],
  ])('%s to a request of the previous account leaves the account signed in since alone', async (_, answer) => {
    session.storeToken('tok-a')
    session.setAccountEmail('a@example.com')
    let respond
    hostFetch.mockReturnValue(new Promise((resolve) => (respond = resolve)))
    const unauth = vi.fn()
    window.addEventListener('ombrix:unauth', unauth)
    const late = serviceRequest('/favorites', { auth: true })
    await vi.waitFor(() => expect(hostFetch).toHaveBeenCalledOnce())
    expect(sentInit().headers.Authorization).toBe('Bearer tok-a')
    session.signOutLocally()
    session.storeToken('tok-b')
    session.setAccountEmail('b@example.com')
    unauth.mockClear()
    respond(answer)
    await expect(late).rejects.toMatchObject({ status: 401 })
    expect(unauth).not.toHaveBeenCalled()
    expect(session.currentToken()).toBe('tok-b')
    expect(session.accountEmail()).toBe('b@example.com')
    window.removeEventListener('ombrix:unauth', unauth)
  })

  it('signs out on an error envelope with status 401 when auth was set', async () => {
    localStorage.setItem('ombrix_token', 'tok')
    hostFetch.mockResolvedValue(jsonAnswer(200, { _ombrix_error: 1, status: 401, detail: '请重新登录' }))
    await expect(serviceRequest('/panjie/ask', { auth: true })).rejects.toMatchObject({ status: 401 })
    expect(session.currentToken()).toBeNull()
  })

  it.each([
    ['/admin/users', 'ADMIN_LOCKED', true],
    ['/admin/stats', 'ADMIN_SETUP_REQUIRED', true],
    ['/admin/security/unlock', 'ADMIN_LOCKED', false],
    ['/admin/users', 'FORBIDDEN', false],
    ['/symbols', 'ADMIN_LOCKED', false],
  ])('admin lock on %s with code %s raises the event: %s', async (path, code, raised) => {
    setAdminSession({ admin_token: 'adm', session_tag: 'tag' })
    const locked = vi.fn()
    window.addEventListener('ombrix:admin-locked', locked)
    hostFetch.mockResolvedValue(jsonAnswer(403, { detail: { message: '管理会话已锁定', code } }))
    await expect(serviceRequest(path)).rejects.toMatchObject({ message: '管理会话已锁定', status: 403, code })
    expect(locked).toHaveBeenCalledTimes(raised ? 1 : 0)
    expect(adminSessionTag()).toBe(raised ? '' : 'tag')
    window.removeEventListener('ombrix:admin-locked', locked)
  })
})

describe('serviceRequest: 429', () => {
  it.each([
    ['Retry-After 5', { 'Retry-After': '5' }, {}, 5],
    ['Retry-After 0', { 'Retry-After': '0' }, {}, 1],
    ['no header, detail.retry_after 30', {}, { retry_after: 30 }, 30],
    ['neither header nor detail', {}, {}, 60],
  ])('%s gives retryAfter %i', async (_name, headers, detail, retryAfter) => {
    hostFetch.mockResolvedValue(jsonAnswer(429, { detail: { ...detail, code: 'RATE' } }, headers))
    await expect(serviceRequest('/symbols')).rejects.toMatchObject({
      message: '操作太频繁，稍后再试',
      status: 429,
      code: 'RATE',
      retryAfter,
    })
  })
})

describe('serviceRequest: answers', () => {
  it('rewrites the terminology of /panjie/ answers but leaves other paths alone', async () => {
    const answer = { title: '流派说明', history_id: 'h-流派', items: [{ text: '盘解' }] }
    hostFetch.mockResolvedValue(jsonAnswer(200, answer))
    expect(await serviceRequest('/panjie/schools')).toEqual({ title: '视角说明', history_id: 'h-流派', items: [{ text: '解盘' }] })
    hostFetch.mockResolvedValue(jsonAnswer(200, answer))
    expect(await serviceRequest('/news')).toEqual(answer)
  })

  it('reads a 204 without a body as null', async () => {
    hostFetch.mockResolvedValue(fakeResponse({ status: 204 }))
    expect(await serviceRequest('/favorites/BTCUSDT', { method: 'DELETE' })).toBeNull()
  })

  it('returns the result record of a stream and hands progress and deltas to the callbacks', async () => {
    const { response } = ndjsonAnswer([
      line({ type: 'progress', phase: 'loading_market' }),
      line({ type: 'answer_delta', text: '部分' }) + line({ type: 'unknown' }),
      line({ type: 'result', data: { answer: '流派结论' } }),
    ])
    hostFetch.mockResolvedValue(response)
    const onProgress = vi.fn()
    const onDelta = vi.fn()
    const answer = await serviceRequest('/panjie/ask', { method: 'POST', body: {}, onProgress, onDelta })
    expect(answer).toEqual({ answer: '视角结论' })
    expect(onProgress).toHaveBeenCalledWith({ type: 'progress', phase: 'loading_market' })
    expect(onDelta).toHaveBeenCalledWith({ text: '部分', replace: true })
  })
})

describe('pending-write counter', () => {
  const outcomes = [
    ['success', () => hostFetch.mockResolvedValue(jsonAnswer(200, {})), (p) => p],
    ['failure', () => hostFetch.mockResolvedValue(jsonAnswer(500, {})), (p) => p.catch(() => {})],
  ]
  it.each(outcomes)('returns to 0 after %s', async (_name, arrange, settle) => {
    arrange()
    const pending = serviceRequest('/favorites', { method: 'POST', body: {} })
    expect(window.__ombrixPendingMutations).toBe(1)
    await settle(pending)
    expect(window.__ombrixPendingMutations).toBe(0)
  })

  it('returns to 0 after a time-out', async () => {
    vi.useFakeTimers()
    hostFetch.mockImplementation(() => new Promise(() => {}))
    const pending = serviceRequest('/favorites', { method: 'DELETE', timeout: 500 }).catch((e) => e)
    expect(window.__ombrixPendingMutations).toBe(1)
    await vi.advanceTimersByTimeAsync(500)
    expect((await pending).message).toBe('请求超时，请重试')
    expect(window.__ombrixPendingMutations).toBe(0)
  })

  it('returns to 0 after an abort and never counts GET or HEAD', async () => {
    const controller = new AbortController()
    hostFetch.mockImplementation(() => new Promise(() => {}))
    const write = serviceRequest('/favorites', { method: 'PUT', signal: controller.signal }).catch((e) => e)
    serviceRequest('/symbols', { signal: controller.signal }).catch(() => {})
    serviceRequest('/symbols', { method: 'head', signal: controller.signal }).catch(() => {})
    expect(window.__ombrixPendingMutations).toBe(1)
    controller.abort()
    expect((await write).name).toBe('AbortError')
    expect(window.__ombrixPendingMutations).toBe(0)
  })

  it('never goes below 0', async () => {
    window.__ombrixPendingMutations = undefined
    hostFetch.mockResolvedValue(jsonAnswer(200, {}))
    await serviceRequest('/x', { method: 'POST' })
    expect(window.__ombrixPendingMutations).toBe(0)
  })
})
