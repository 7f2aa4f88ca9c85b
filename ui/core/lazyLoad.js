// Loading a screen module on demand: retried after attempt × 600 ms while fewer than 3 attempts were
// made; after the third failure, or when nothing arrived within 12 s, the caller is told it failed.
// A load that still succeeds afterwards is delivered as well, so the screen replaces the error.
// `onGaveUp` tells when no attempt is left running (after the third failure), so a caller may start
// a new load later.

export const LOAD_ATTEMPTS = 3
export const RETRY_STEP_MS = 600
export const LOAD_TIMEOUT_MS = 12_000

export function loadWithRetry(loader, { onLoaded, onFailed, onGaveUp, schedule = setTimeout, cancel = clearTimeout }) {
  let settled = false
  let failedReported = false
  let retryTimer = null
  const reportFailure = (error) => {
    if (failedReported || settled) return
    failedReported = true
    onFailed(error)
  }
  const timeoutTimer = schedule(() => reportFailure(new Error('load timed out')), LOAD_TIMEOUT_MS)

  const attempt = (number) => {
    Promise.resolve()
      .then(loader)
      .then(
        (module) => {
          if (settled) return
          settled = true
          cancel(timeoutTimer)
          onLoaded(module?.default ?? module)
        },
        (error) => {
          if (settled) return
          if (number < LOAD_ATTEMPTS) {
            retryTimer = schedule(() => attempt(number + 1), number * RETRY_STEP_MS)
          } else {
            cancel(timeoutTimer)
            reportFailure(error)
            settled = true
            onGaveUp?.(error)
          }
        },
      )
  }
  attempt(1)
  return () => {
    settled = true
    cancel(timeoutTimer)
    cancel(retryTimer)
  }
}
