// The page's end of the host's IPC bridge. Everything that talks to the host goes through here.
// Operations answer with a JSON value, or reject with an Error whose message is the host's text.

const listeners = new Map()

function messageHandler() {
  return globalThis.window?.webkit?.messageHandlers?.ombrix ?? null
}

export function hostBridgeAvailable() {
  return messageHandler() !== null
}

export function callHost(op, args = {}) {
  const handler = messageHandler()
  if (!handler) return Promise.reject(new Error('桌面宿主不可用'))
  return handler.postMessage({ op, args })
}

// The host delivers events by calling window.__ombrixHostEvent(event, payload).
export function dispatchHostEvent(event, payload) {
  for (const listener of [...(listeners.get(event) ?? [])]) {
    try {
      listener(payload)
    } catch (error) {
      console.error('[host] event listener failed', error)
    }
  }
}

if (globalThis.window) window.__ombrixHostEvent = dispatchHostEvent

export function onHostEvent(event, listener) {
  if (!listeners.has(event)) listeners.set(event, new Set())
  listeners.get(event).add(listener)
  return () => listeners.get(event)?.delete(listener)
}
