// Runs an abortable operation under a deadline and the caller's abort signal; the first outcome wins.
import { abortError, timeoutError } from './requestErrors.js'

export function withDeadline(run, ms, signal) {
  return new Promise((resolve, reject) => {
    const inner = new AbortController()
    let finished = false
    let timer = null

    const finish = (settle, value) => {
      if (finished) return
      finished = true
      if (timer !== null) clearTimeout(timer)
      signal?.removeEventListener('abort', onCallerAbort)
      settle(value)
    }
    const onCallerAbort = () => {
      const error = abortError('Request aborted')
      inner.abort(error)
      finish(reject, error)
    }

    if (signal?.aborted) {
      onCallerAbort()
      return
    }
    signal?.addEventListener('abort', onCallerAbort, { once: true })
    if (Number.isFinite(ms)) {
      timer = setTimeout(() => {
        const error = timeoutError('Request deadline exceeded')
        inner.abort(error)
        finish(reject, error)
      }, Math.max(0, ms))
    }
    queueMicrotask(() => {
      if (inner.signal.aborted) {
        finish(reject, abortError('Request aborted'))
        return
      }
      Promise.resolve()
        .then(() => run(inner.signal))
        .then((value) => finish(resolve, value), (error) => finish(reject, error))
    })
  })
}
