// The binding between the host's WebSocket egress and the page.
//
//   ws.connect {url, headers: [[name, value]]} -> {id}
//   ws.send {id, message: {type: "Text", data} | {type: "Close", code, reason}}
//   ws.disconnect {id}: close frame 1000 "Disconnected by client"
//   event "ws.message" {id, type: "Text" | "Binary" | "Close", data, code?, reason?}, in order.
import { callHost, onHostEvent } from './hostBridge.js'

const MAX_BACKLOG = 1000
const connections = new Map()
// Messages that arrive before their connect answer has been handled, while a connect is under way.
const early = new Map()
let connecting = 0
let routing = false

function route(message) {
  const id = message?.id
  const connection = connections.get(id)
  if (connection) {
    connection.deliver(message)
  } else if (connecting > 0) {
    if (!early.has(id)) early.set(id, [])
    const queue = early.get(id)
    if (queue.length < MAX_BACKLOG) queue.push(message)
  }
}

class EgressConnection {
  constructor(id, backlog) {
    this.id = id
    this.listeners = new Set()
    this.backlog = backlog
    this.flushing = false
  }

  // Messages received before the first listener are handed over on the next microtask, in order,
  // ahead of anything that arrives meanwhile.
  addListener(listener) {
    this.listeners.add(listener)
    if (this.backlog.length && !this.flushing) {
      this.flushing = true
      queueMicrotask(() => {
        this.flushing = false
        const held = this.backlog
        this.backlog = []
        for (const message of held) this.dispatch(message)
      })
    }
    return () => this.listeners.delete(listener)
  }

  deliver(message) {
    if (message.type === 'Close') connections.delete(this.id)
    if (this.listeners.size === 0 || this.flushing) {
      if (this.backlog.length < MAX_BACKLOG) this.backlog.push(message)
      return
    }
    this.dispatch(message)
  }

  dispatch(message) {
    for (const listener of [...this.listeners]) {
      try {
        listener(message)
      } catch (error) {
        console.error('[live] socket listener failed', error?.message ?? error)
      }
    }
  }

  send(message) {
    const record = typeof message === 'string' ? { type: 'Text', data: message } : message
    return callHost('ws.send', { id: this.id, message: record })
  }

  disconnect() {
    connections.delete(this.id)
    this.listeners.clear()
    return callHost('ws.disconnect', { id: this.id })
  }
}

export async function egressConnect(url, headers = {}) {
  if (!routing) {
    onHostEvent('ws.message', route)
    routing = true
  }
  connecting++
  try {
    const { id } = await callHost('ws.connect', { url, headers: Object.entries(headers ?? {}) })
    const connection = new EgressConnection(id, early.get(id) ?? [])
    early.delete(id)
    if (!connection.backlog.some((message) => message.type === 'Close')) connections.set(id, connection)
    return connection
  } finally {
    if (--connecting === 0) early.clear()
  }
}
