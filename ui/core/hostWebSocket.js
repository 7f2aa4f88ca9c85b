// The tick stream's socket. Inside the desktop host the page opens no connection of its own: the host's
// WebSocket egress carries it, and `HostWebSocket` gives that connection the shape of a browser
// WebSocket (readyState, onopen/onmessage/onerror/onclose, send, close; also add/removeEventListener).
import { isDesktopHost } from './host.js'
import { SERVICE_ORIGIN, TICK_SOCKET_URL } from './egressConfig.js'

export const OPEN_TIMEOUT_MS = 15_000
const CONNECTING = 0
const OPEN = 1
const CLOSED = 3

// Connections already asked to disconnect, so each is released once.
const disconnected = new WeakSet()

async function connectTickEndpoint() {
  const { egressConnect } = await import('./egressWebSocket.js')
  // The page's own origin is the host's local one: present the service's own origin instead.
  return egressConnect(TICK_SOCKET_URL, { Origin: SERVICE_ORIGIN })
}

function release(connection) {
  if (!connection || disconnected.has(connection)) return
  disconnected.add(connection)
  try {
    Promise.resolve(connection.disconnect()).catch(() => {})
  } catch {
    // Already gone: nothing to release.
  }
}

function messageEvent(data) {
  return typeof MessageEvent === 'function' ? new MessageEvent('message', { data }) : Object.assign(new Event('message'), { data })
}

export class HostWebSocket {
  constructor(connect = connectTickEndpoint) {
    this.listeners = new Map()
    this.readyState = CONNECTING
    this.socket = null
    this.onopen = null
    this.onmessage = null
    this.onerror = null
    this.onclose = null
    this.removeListener = null
    this.openTimer = setTimeout(() => this.fail(), OPEN_TIMEOUT_MS)
    queueMicrotask(() => this.connectWith(connect))
  }

  async connectWith(connect) {
    let connection
    try {
      connection = await connect()
    } catch {
      this.fail()
      return
    }
    if (this.readyState === CLOSED) {
      release(connection)
      return
    }
    this.socket = connection
    let remove = connection.addListener((message) => this.receive(message))
    if (typeof remove?.then === 'function') remove = await remove
    if (this.readyState === CLOSED) {
      remove?.()
      return
    }
    this.removeListener = remove
    clearTimeout(this.openTimer)
    this.readyState = OPEN
    this.notify('open', new Event('open'))
  }

  receive(message) {
    if (this.readyState === CLOSED) return
    if (message?.type === 'Text') this.notify('message', messageEvent(message.data))
    else if (message?.type === 'Close') this.finish()
  }

  send(text) {
    if (this.readyState !== OPEN) return
    try {
      Promise.resolve(this.socket.send(String(text))).catch(() => this.fail())
    } catch {
      this.fail()
    }
  }

  close() {
    this.finish()
  }

  fail() {
    if (this.readyState !== CLOSED) this.notify('error', new Event('error'))
    this.finish()
  }

  finish() {
    if (this.readyState === CLOSED) return
    this.readyState = CLOSED
    clearTimeout(this.openTimer)
    this.removeListener?.()
    this.removeListener = null
    release(this.socket)
    this.notify('close', new Event('close'))
  }

  notify(type, event) {
    const handler = this[`on${type}`]
    if (typeof handler === 'function') {
      try {
        handler.call(this, event)
      } catch (error) {
        console.error('[live] socket handler failed', error?.message ?? error)
      }
    }
    for (const listener of [...(this.listeners.get(type) ?? [])]) {
      try {
        listener.call(this, event)
      } catch (error) {
        console.error('[live] socket listener failed', error?.message ?? error)
      }
    }
  }

  addEventListener(type, listener) {
    if (typeof listener !== 'function') return
    if (!this.listeners.has(type)) this.listeners.set(type, new Set())
    this.listeners.get(type).add(listener)
  }

  removeEventListener(type, listener) {
    this.listeners.get(type)?.delete(listener)
  }
}

export function createTickSocket() {
  if (isDesktopHost()) return new HostWebSocket()
  const scheme = globalThis.location?.protocol === 'https:' ? 'wss:' : 'ws:'
  return new WebSocket(`${scheme}//${globalThis.location.host}/api/v1/ws/ticks`)
}
