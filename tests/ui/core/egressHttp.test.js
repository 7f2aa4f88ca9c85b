// The binding from the host's HTTP egress operations to a standard Response, against a scripted host.
import { beforeEach, describe, expect, it, vi } from 'vitest'

const host = vi.hoisted(() => ({ handlers: {}, calls: [] }))

vi.mock('../../../ui/core/hostBridge.js', () => ({
  callHost: vi.fn(async (op, args) => {
    host.calls.push([op, args])
    const handler = host.handlers[op]
    if (!handler) throw new Error(`unexpected ${op}`)
    return handler(args)
  }),
  onHostEvent: vi.fn(() => () => {}),
  hostBridgeAvailable: vi.fn(() => true),
}))
vi.mock('../../../ui/core/host.js', () => ({ isDesktopHost: vi.fn(() => true) }))

const { egressFetch } = await import('../../../ui/core/egressHttp.js')
const { hostFetch, UNSUPPORTED_PATH } = await import('../../../ui/core/hostFetch.js')
const { isDesktopHost } = await import('../../../ui/core/host.js')
const { SERVICE_ORIGIN } = await import('../../../ui/core/egressConfig.js')

const encoder = new TextEncoder()
const base64 = (text) => Buffer.from(text).toString('base64')
const opsCalled = () => host.calls.map(([op]) => op)

// A host answering one request: its head, then the body in the given chunks (each read answers one).
function scriptHost({ status = 200, statusText = 'OK', headers = [['content-type', 'application/json']], chunks = [] } = {}) {
  const reads = [...chunks]
  host.handlers = {
    'http.fetch': () => ({ rid: 7 }),
    'http.send': () => ({ status, statusText, url: `${SERVICE_ORIGIN}/api/x`, headers, bodyId: 7 }),
    'http.read_body': () => {
      const data = reads.shift()
      return { data: data === undefined ? '' : base64(data), done: reads.length === 0 }
    },
    'http.cancel': () => null,
    'http.cancel_body': () => null,
  }
}

beforeEach(() => {
  host.calls = []
  isDesktopHost.mockReturnValue(true)
})

describe('egressFetch', () => {
  it('hands method, URL, headers and the body bytes to the host', async () => {
    scriptHost({ chunks: ['{"ok":true}'] })
    const response = await egressFetch(`${SERVICE_ORIGIN}/api/auth/login`, {
      method: 'post',
      headers: { 'Content-Type': 'application/json', Authorization: 'Bearer t' },
      body: JSON.stringify({ email: 'a@b.c' }),
      maxRedirections: 0,
    })
    const [, fetchArgs] = host.calls[0]
    expect(fetchArgs.method).toBe('POST')
    expect(fetchArgs.url).toBe(`${SERVICE_ORIGIN}/api/auth/login`)
    expect(Object.fromEntries(fetchArgs.headers.map(([name, value]) => [name.toLowerCase(), value]))).toMatchObject({ 'content-type': 'application/json', authorization: 'Bearer t' })
    expect(Buffer.from(fetchArgs.body, 'base64').toString()).toBe('{"email":"a@b.c"}')
    expect(fetchArgs.maxRedirections).toBe(0)
    expect(await response.json()).toEqual({ ok: true })
  })

  it('gives status, headers and URL of the answer and streams the body chunk by chunk', async () => {
    scriptHost({ headers: [['content-type', 'application/x-ndjson'], ['retry-after', '3']], chunks: ['{"type":"progress"}\n', '{"type":"result"}\n'] })
    const response = await egressFetch(`${SERVICE_ORIGIN}/api/panjie/analyze`, {})
    expect(response.status).toBe(200)
    expect(response.ok).toBe(true)
    expect(response.headers.get('Content-Type')).toBe('application/x-ndjson')
    expect(response.headers.get('Retry-After')).toBe('3')
    expect(response.url).toBe(`${SERVICE_ORIGIN}/api/x`)
    const reader = response.body.getReader()
    const decoder = new TextDecoder()
    const first = await reader.read()
    expect(decoder.decode(first.value)).toBe('{"type":"progress"}\n')
    const second = await reader.read()
    expect(decoder.decode(second.value)).toBe('{"type":"result"}\n')
    expect((await reader.read()).done).toBe(true)
  })

  it('hands a redirect over as it is', async () => {
    scriptHost({ status: 302, statusText: 'Found', headers: [['location', 'https://elsewhere.test/']], chunks: [''] })
    const response = await egressFetch(`${SERVICE_ORIGIN}/api/old`, {})
    expect(response.status).toBe(302)
    expect(response.headers.get('location')).toBe('https://elsewhere.test/')
  })

  it.each([204, 205, 304])('has no body for status %i and releases the host body', async (status) => {
    scriptHost({ status, statusText: '', chunks: [] })
    const response = await egressFetch(`${SERVICE_ORIGIN}/api/x`, {})
    expect(response.status).toBe(status)
    expect(response.body).toBeNull()
    expect(opsCalled()).toContain('http.cancel_body')
    expect(opsCalled()).not.toContain('http.read_body')
  })

  it.each([101, 103])('has no body for status %i either', async (status) => {
    scriptHost({ status, statusText: '', chunks: [] })
    const response = await egressFetch(`${SERVICE_ORIGIN}/api/x`, {})
    expect(response.status).toBe(status)
    expect(response.ok).toBe(false)
    expect(response.body).toBeNull()
  })

  it('fails with "Request cancelled" when aborted before sending, without reaching the network', async () => {
    scriptHost()
    const controller = new AbortController()
    controller.abort()
    await expect(egressFetch(`${SERVICE_ORIGIN}/api/x`, { signal: controller.signal })).rejects.toMatchObject({
      message: 'Request cancelled',
      name: 'AbortError',
    })
    expect(opsCalled()).not.toContain('http.send')
  })

  it('cancels the request when aborted while waiting for the head', async () => {
    scriptHost()
    const controller = new AbortController()
    let failSend
    host.handlers['http.send'] = () => new Promise((_, reject) => (failSend = reject))
    host.handlers['http.cancel'] = () => {
      failSend(new Error('Request cancelled'))
      return null
    }
    const pending = egressFetch(`${SERVICE_ORIGIN}/api/x`, { signal: controller.signal })
    await vi.waitFor(() => expect(opsCalled()).toContain('http.send'))
    controller.abort()
    await expect(pending).rejects.toMatchObject({ name: 'AbortError' })
    expect(host.calls.find(([op]) => op === 'http.cancel')[1]).toEqual({ rid: 7 })
  })

  it('after the head, an abort cancels the transfer and errors the body stream', async () => {
    scriptHost({ chunks: ['first'] })
    let pendingRead
    host.handlers['http.read_body'] = () => new Promise((resolve) => (pendingRead = resolve))
    const controller = new AbortController()
    const response = await egressFetch(`${SERVICE_ORIGIN}/api/x`, { signal: controller.signal })
    const reader = response.body.getReader()
    const read = reader.read()
    controller.abort()
    await expect(read).rejects.toBeTruthy()
    pendingRead({ data: base64('late'), done: false })
    expect(opsCalled()).toContain('http.cancel_body')
  })

  it('passes the egress error on when the request fails', async () => {
    scriptHost()
    host.handlers['http.send'] = async () => {
      throw new Error('网络连接失败')
    }
    await expect(egressFetch(`${SERVICE_ORIGIN}/api/x`, {})).rejects.toThrow('网络连接失败')
  })

  it('errors the body stream when the host fails mid-body', async () => {
    scriptHost()
    let reads = 0
    host.handlers['http.read_body'] = async () => {
      if (reads++ === 0) return { data: base64('partial'), done: false }
      throw new Error('网络连接失败')
    }
    const response = await egressFetch(`${SERVICE_ORIGIN}/api/x`, {})
    await expect(response.text()).rejects.toThrow('网络连接失败')
  })

  it('cancelling the body releases the host transfer', async () => {
    scriptHost({ chunks: ['a', 'b', 'c'] })
    const response = await egressFetch(`${SERVICE_ORIGIN}/api/x`, {})
    await response.body.cancel()
    expect(opsCalled()).toContain('http.cancel_body')
  })

  it('carries binary bodies byte for byte', async () => {
    const bytes = Uint8Array.from({ length: 256 }, (_, i) => i)
    scriptHost()
    let sent
    host.handlers['http.fetch'] = (args) => {
      sent = args.body
      return { rid: 7 }
    }
    host.handlers['http.read_body'] = () => ({ data: Buffer.from(bytes).toString('base64'), done: true })
    const response = await egressFetch(`${SERVICE_ORIGIN}/api/upload`, { method: 'PUT', body: bytes })
    expect(Buffer.from(sent, 'base64')).toEqual(Buffer.from(bytes))
    expect(new Uint8Array(await response.arrayBuffer())).toEqual(bytes)
  })
})

describe('body scheme', () => {
  const bodyUrl = 'ombrix-egress://body/7?key=00112233445566778899aabbccddeeff'

  function schemeHost(headers) {
    scriptHost({ headers, chunks: ['over the bridge'] })
    const send = host.handlers['http.send']
    host.handlers['http.send'] = (args) => ({ ...send(args), bodyUrl })
  }

  it('reads open-ended bodies from the scheme', async () => {
    schemeHost([['content-type', 'application/x-ndjson']])
    const fetchSpy = vi.fn(async () => new Response('from the scheme'))
    vi.stubGlobal('fetch', fetchSpy)
    const response = await egressFetch(`${SERVICE_ORIGIN}/api/x`, {})
    vi.unstubAllGlobals()
    expect(await response.text()).toBe('from the scheme')
    expect(fetchSpy.mock.calls[0][0]).toBe(bodyUrl)
    expect(opsCalled()).not.toContain('http.read_body')
  })

  it('keeps small bodies of known length on the bridge', async () => {
    schemeHost([['content-length', '15']])
    const fetchSpy = vi.fn()
    vi.stubGlobal('fetch', fetchSpy)
    const response = await egressFetch(`${SERVICE_ORIGIN}/api/x`, {})
    vi.unstubAllGlobals()
    expect(await response.text()).toBe('over the bridge')
    expect(fetchSpy).not.toHaveBeenCalled()
  })

  it('falls back to the bridge when the scheme cannot be reached', async () => {
    schemeHost([])
    vi.stubGlobal('fetch', vi.fn(async () => {
      throw new TypeError('Refused to connect')
    }))
    const response = await egressFetch(`${SERVICE_ORIGIN}/api/x`, {})
    vi.unstubAllGlobals()
    expect(await response.text()).toBe('over the bridge')
  })

  it('an abort after the head cancels the host body and errors the scheme stream', async () => {
    schemeHost([])
    vi.stubGlobal('fetch', vi.fn(async (url, { signal }) => {
      const body = new ReadableStream({
        start(controller) {
          signal.addEventListener('abort', () => controller.error(signal.reason))
        },
      })
      return new Response(body)
    }))
    const controller = new AbortController()
    const response = await egressFetch(`${SERVICE_ORIGIN}/api/x`, { signal: controller.signal })
    vi.unstubAllGlobals()
    const read = response.body.getReader().read()
    controller.abort()
    await expect(read).rejects.toBeTruthy()
    expect(opsCalled()).toContain('http.cancel_body')
  })
})

describe('hostFetch', () => {
  it('refuses a path outside /api/ inside the host without any traffic', async () => {
    scriptHost()
    await expect(hostFetch('/symbols', {})).rejects.toThrow(UNSUPPORTED_PATH)
    await expect(hostFetch('https://evil.test/api/x', {})).rejects.toThrow('请求地址不支持')
    expect(host.calls).toEqual([])
  })

  it('sends /api/ paths to the service origin with redirects off', async () => {
    scriptHost({ chunks: ['[]'] })
    const response = await hostFetch('/api/symbols', { maxRedirections: 5 })
    expect(await response.json()).toEqual([])
    expect(host.calls[0][1]).toMatchObject({ url: `${SERVICE_ORIGIN}/api/symbols`, maxRedirections: 0 })
  })

  it('is the browser fetch outside the host', async () => {
    isDesktopHost.mockReturnValue(false)
    const fetchSpy = vi.fn(async () => new Response('ok'))
    vi.stubGlobal('fetch', fetchSpy)
    const init = { method: 'GET' }
    await hostFetch('/symbols', init)
    vi.unstubAllGlobals()
    expect(fetchSpy).toHaveBeenCalledWith('/symbols', init)
    expect(host.calls).toEqual([])
  })
})

describe('request bodies', () => {
  it('encodes text as UTF-8', async () => {
    scriptHost({ chunks: [''] })
    await egressFetch(`${SERVICE_ORIGIN}/api/x`, { method: 'POST', body: '比特币' })
    expect(Buffer.from(host.calls[0][1].body, 'base64')).toEqual(Buffer.from(encoder.encode('比特币')))
  })
})
