// The adapter that gives the host's socket egress the shape of a browser WebSocket: its state machine
// against a scripted host connection.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { deferred } from '../../support/deferred.js'

vi.mock('../../../ui/core/host.js', () => ({ isDesktopHost: vi.fn(() => true) }))

const { HostWebSocket, OPEN_TIMEOUT_MS, createTickSocket } = await import('../../../ui/core/hostWebSocket.js')
const { isDesktopHost } = await import('../../../ui/core/host.js')

// A host connection whose arrival the test controls.
function scriptedConnection() {
  const listeners = new Set()
  const connection = {
    sent: [],
    disconnects: 0,
    addListener: vi.fn((listener) => {
      listeners.add(listener)
      return () => listeners.delete(listener)
    }),
    send: vi.fn(async (text) => connection.sent.push(text)),
    disconnect: vi.fn(async () => {
      connection.disconnects++
    }),
    push: (message) => [...listeners].forEach((listener) => listener(message)),
    listenerCount: () => listeners.size,
  }
  return connection
}


// Records every handler call in order.
function observe(socket) {
  const calls = []
  socket.onopen = () => calls.push('open')
  socket.onmessage = (event) => calls.push(`message:${event.data}`)
  socket.onerror = () => calls.push('error')
  socket.onclose = () => calls.push('close')
  return calls
}

const flush = () => new Promise((resolve) => setImmediate(resolve))

describe('HostWebSocket', () => {
  beforeEach(() => vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] }))
  afterEach(() => vi.useRealTimers())

  it('opens, delivers text in order, and ignores binary frames', async () => {
    const connection = scriptedConnection()
    const socket = new HostWebSocket(async () => connection)
    const calls = observe(socket)
    expect(socket.readyState).toBe(0)
    await flush()
    expect(socket.readyState).toBe(1)
    expect(socket.socket).toBe(connection)
    connection.push({ type: 'Text', data: 'a' })
    connection.push({ type: 'Binary', data: 'AAEC' })
    connection.push({ type: 'Text', data: 'b' })
    expect(calls).toEqual(['open', 'message:a', 'message:b'])
  })

  it('closes once when the server closes, without an error', async () => {
    const connection = scriptedConnection()
    const socket = new HostWebSocket(async () => connection)
    const calls = observe(socket)
    await flush()
    connection.push({ type: 'Close', data: '', code: 1000, reason: '' })
    connection.push({ type: 'Text', data: 'late' })
    socket.close()
    expect(calls).toEqual(['open', 'close'])
    expect(socket.readyState).toBe(3)
    expect(connection.listenerCount()).toBe(0)
    expect(connection.disconnect).toHaveBeenCalledTimes(1)
  })

  it('drops messages after close and releases the connection once', async () => {
    const connection = scriptedConnection()
    const socket = new HostWebSocket(async () => connection)
    const calls = observe(socket)
    await flush()
    socket.close()
    socket.close()
    connection.push({ type: 'Text', data: 'after close' })
    expect(calls).toEqual(['open', 'close'])
    expect(connection.disconnect).toHaveBeenCalledTimes(1)
  })

  it('close before the connection arrives: one close, the late connection is released and never opens', async () => {
    const connection = scriptedConnection()
    const arrival = deferred()
    const socket = new HostWebSocket(() => arrival.promise)
    const calls = observe(socket)
    socket.close()
    arrival.resolve(connection)
    await flush()
    expect(calls).toEqual(['close'])
    expect(socket.readyState).toBe(3)
    expect(connection.addListener).not.toHaveBeenCalled()
    expect(connection.disconnect).toHaveBeenCalledTimes(1)
  })

  it('times out after 15 s: error then close, and a connection opening later is released', async () => {
    const connection = scriptedConnection()
    const arrival = deferred()
    const socket = new HostWebSocket(() => arrival.promise)
    const calls = observe(socket)
    await flush()
    vi.advanceTimersByTime(OPEN_TIMEOUT_MS - 1)
    expect(calls).toEqual([])
    vi.advanceTimersByTime(1)
    expect(calls).toEqual(['error', 'close'])
    arrival.resolve(connection)
    await flush()
    expect(calls).toEqual(['error', 'close'])
    expect(connection.disconnect).toHaveBeenCalledTimes(1)
  })

  it('does not time out once open', async () => {
    const socket = new HostWebSocket(async () => scriptedConnection())
    const calls = observe(socket)
    await flush()
    vi.advanceTimersByTime(OPEN_TIMEOUT_MS * 2)
    expect(calls).toEqual(['open'])
  })

  it('a failed connect reports one error before one close, and the timer stays quiet', async () => {
    const socket = new HostWebSocket(async () => {
      throw new Error('实时连接失败')
    })
    const calls = observe(socket)
    await flush()
    vi.advanceTimersByTime(OPEN_TIMEOUT_MS)
    expect(calls).toEqual(['error', 'close'])
  })

  it('a failed send runs fail once; later failures add nothing', async () => {
    const connection = scriptedConnection()
    connection.send.mockImplementation(async () => {
      throw new Error('实时连接已关闭')
    })
    const socket = new HostWebSocket(async () => connection)
    const calls = observe(socket)
    await flush()
    socket.send('one')
    socket.send('two')
    await flush()
    expect(calls).toEqual(['open', 'error', 'close'])
  })

  it('a send that throws synchronously fails the socket', async () => {
    const connection = scriptedConnection()
    connection.send.mockImplementation(() => {
      throw new Error('gone')
    })
    const socket = new HostWebSocket(async () => connection)
    const calls = observe(socket)
    await flush()
    socket.send('x')
    expect(calls).toEqual(['open', 'error', 'close'])
  })

  it('drops sends while connecting and after close', async () => {
    const connection = scriptedConnection()
    const socket = new HostWebSocket(async () => connection)
    socket.send('too early')
    await flush()
    socket.send('hello')
    socket.close()
    socket.send('too late')
    await flush()
    expect(connection.sent).toEqual(['hello'])
  })

  it('closing inside the open handler leaves no listener behind', async () => {
    const connection = scriptedConnection()
    const socket = new HostWebSocket(async () => connection)
    const calls = observe(socket)
    socket.onopen = () => {
      calls.push('open')
      socket.close()
    }
    await flush()
    expect(calls).toEqual(['open', 'close'])
    expect(connection.listenerCount()).toBe(0)
  })

  it('closed while an asynchronous listener registration is pending: listener removed, never opens', async () => {
    const connection = scriptedConnection()
    const registration = deferred()
    const remove = vi.fn()
    connection.addListener = vi.fn(() => registration.promise)
    const socket = new HostWebSocket(async () => connection)
    const calls = observe(socket)
    await flush()
    socket.close()
    registration.resolve(remove)
    await flush()
    expect(calls).toEqual(['close'])
    expect(remove).toHaveBeenCalledTimes(1)
  })

  it('also serves addEventListener users', async () => {
    const connection = scriptedConnection()
    const socket = new HostWebSocket(async () => connection)
    const seen = []
    socket.addEventListener('open', () => seen.push('open'))
    socket.addEventListener('message', (event) => seen.push(event.data))
    await flush()
    connection.push({ type: 'Text', data: '{"type":"pong"}' })
    expect(seen).toEqual(['open', '{"type":"pong"}'])
  })

  it('a throwing handler does not break the state machine', async () => {
    const connection = scriptedConnection()
    const socket = new HostWebSocket(async () => connection)
    const error = vi.spyOn(console, 'error').mockImplementation(() => {})
    socket.onmessage = () => {
      throw new Error('boom')
    }
    const closes = []
    socket.onclose = () => closes.push('close')
    await flush()
    connection.push({ type: 'Text', data: 'x' })
    connection.push({ type: 'Close', data: '' })
    expect(closes).toEqual(['close'])
    error.mockRestore()
  })
})

describe('createTickSocket', () => {
  it('uses the host adapter inside the host', () => {
    isDesktopHost.mockReturnValue(true)
    const socket = createTickSocket()
    expect(socket).toBeInstanceOf(HostWebSocket)
    socket.onerror = socket.onclose = null
    socket.close()
  })

  it('uses a browser WebSocket to the page host outside it', () => {
    isDesktopHost.mockReturnValue(false)
    const created = []
    vi.stubGlobal('WebSocket', function FakeSocket(url) {
      created.push(url)
    })
    createTickSocket()
    vi.unstubAllGlobals()
    expect(created).toEqual([`ws://${location.host}/api/v1/ws/ticks`])
  })
})
