// The number of writes (non-GET/HEAD requests) in flight, kept on the page's global object so that the
// close-request guard and the page recovery can read it without importing the client.

function pageGlobal() {
  return globalThis.window ?? globalThis
}

export function pendingWriteCount() {
  const value = Number(pageGlobal().__ombrixPendingMutations)
  return Number.isFinite(value) && value > 0 ? value : 0
}

export function beginPendingWrite() {
  pageGlobal().__ombrixPendingMutations = pendingWriteCount() + 1
}

export function endPendingWrite() {
  pageGlobal().__ombrixPendingMutations = Math.max(0, pendingWriteCount() - 1)
}

export function isWriteMethod(method) {
  return method !== 'GET' && method !== 'HEAD'
}
