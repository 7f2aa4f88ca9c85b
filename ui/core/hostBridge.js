// The page's end of the host's IPC bridge. Everything that talks to the host goes through here.
// Operations answer with a JSON value, or reject with an Error whose message is the host's text.
//
// The host keeps its message handler in an isolated script world of the app's top frame; this module
// talks to it through DOM events on the document carrying JSON text (see src/main/bridge_script.h):
//   "ombrix-host-call" {id, op, args} -> "ombrix-host-reply" {id, ok, payload}
//   "ombrix-host-event" {event, payload}; "ombrix-host-probe" is cancelled when the host is there.

const listeners = new Map()
const pending = new Map()
// Call ids are unique per copy of this module, so that two copies in one page never take each
// other's replies.
const instanceTag = Math.random().toString(36).slice(2)
let nextCallId = 1
let connected = false

function documentOrNull() {
  return globalThis.document ?? null
}

function probeHost(doc) {
  const probe = new CustomEvent('ombrix-host-probe', { cancelable: true })
  return !doc.dispatchEvent(probe)
}

function onReply(event) {
  let reply
  try {
    reply = JSON.parse(String(event.detail))
  } catch {
    return
  }
  const call = pending.get(reply?.id)
  if (!call) return
  pending.delete(reply.id)
  if (!reply.ok) {
    call.reject(new Error(String(reply.payload)))
    return
  }
  try {
    call.resolve(JSON.parse(reply.payload))
  } catch (error) {
    call.reject(error)
  }
}

function onEvent(event) {
  let message
  try {
    message = JSON.parse(String(event.detail))
  } catch {
    return
  }
  if (typeof message?.event === 'string') dispatchHostEvent(message.event, message.payload)
}

function connect() {
  if (connected) return true
  const doc = documentOrNull()
  if (!doc || !probeHost(doc)) return false
  doc.addEventListener('ombrix-host-reply', onReply)
  doc.addEventListener('ombrix-host-event', onEvent)
  connected = true
  return true
}

export function hostBridgeAvailable() {
  return connect()
}

export function callHost(op, args = {}) {
  if (!connect()) return Promise.reject(new Error('桌面宿主不可用'))
  const id = `${instanceTag}:${nextCallId++}`
  return new Promise((resolve, reject) => {
    pending.set(id, { resolve, reject })
    const detail = JSON.stringify({ id, op, args: args ?? {} })
    documentOrNull().dispatchEvent(new CustomEvent('ombrix-host-call', { detail }))
  })
}

export function dispatchHostEvent(event, payload) {
  for (const listener of [...(listeners.get(event) ?? [])]) {
    try {
      listener(payload)
    } catch (error) {
      console.error('[host] event listener failed', error)
    }
  }
}

export function onHostEvent(event, listener) {
  if (!listeners.has(event)) listeners.set(event, new Set())
  listeners.get(event).add(listener)
  connect()
  return () => listeners.get(event)?.delete(listener)
}
