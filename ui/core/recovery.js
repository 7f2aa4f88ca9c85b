// Keeps a long request's answer when its connection drops: the service finishes the work anyway, so
// the answer is polled for until it is there, the service says it failed, or the time runs out.
import { MESSAGES, abortError, timeoutError } from './requestErrors.js'

const MAX_POLL_GAP_MS = 15_000

function pageVisible() {
  return globalThis.document?.visibilityState !== 'hidden'
}

function subscribePageEvents(listener) {
  const doc = globalThis.document
  const win = globalThis.window
  doc?.addEventListener('visibilitychange', listener)
  win?.addEventListener('pageshow', listener)
  win?.addEventListener('online', listener)
  return () => {
    doc?.removeEventListener('visibilitychange', listener)
    win?.removeEventListener('pageshow', listener)
    win?.removeEventListener('online', listener)
  }
}

// Only failures that leave the outcome open are recovered: no status (time-out, dropped connection)
// or a gateway error in front of the service.
function outcomeUnknown(error) {
  const status = error?.status
  return status === undefined || status === null || status === 502 || status === 504
}

export function recoverableRequest(primary, poll, options = {}) {
  const {
    valid = () => true,
    visible = pageVisible,
    subscribe = subscribePageEvents,
    timeout = 270_000,
    delay = 2_000,
    grace = 12_000,
    recovered,
    signal,
  } = options

  return new Promise((resolve, reject) => {
    const deadline = Date.now() + timeout
    let settled = false
    let polling = false
    let pollTimer = null
    let overallTimer = null
    let unsubscribe = null
    let primaryError = null
    let primaryFailedAt = 0
    let lastPollPending = false
    let failedPolls = 0

    const settle = (outcome, value) => {
      if (settled) return
      settled = true
      clearTimeout(pollTimer)
      clearTimeout(overallTimer)
      unsubscribe?.()
      signal?.removeEventListener('abort', contextChanged)
      outcome(value)
    }
    function contextChanged() {
      settle(reject, abortError('Request context changed'))
    }
    const stillWanted = () => valid() && !signal?.aborted

    function scheduleNextPoll() {
      const now = Date.now()
      const graceOver = primaryError !== null && !lastPollPending && now - primaryFailedAt >= grace
      if (now >= deadline || graceOver) {
        settle(reject, primaryError ?? timeoutError(MESSAGES.recoveryTimeout))
        return
      }
      if (!visible()) return
      const gap = Math.min(MAX_POLL_GAP_MS, delay * 2 ** Math.min(failedPolls, 3))
      pollTimer = setTimeout(() => {
        pollTimer = null
        runPoll()
      }, gap)
    }

    function applyPollAnswer(answer) {
      if (answer?.state === 'completed' && answer.result != null) {
        settle(resolve, answer.result)
        recovered?.()
        return
      }
      lastPollPending = answer?.state === 'pending'
      if (primaryError !== null && answer?.state === 'failed') settle(reject, primaryError)
    }

    function applyPollError(error) {
      lastPollPending = false
      if (error?.status === 401 || error?.status === 403) settle(reject, error)
      else if (error?.status === 404 && primaryError !== null) settle(reject, primaryError)
      else failedPolls += 1
    }

    async function runPoll() {
      if (settled || polling || !visible()) return
      if (!stillWanted()) {
        contextChanged()
        return
      }
      polling = true
      let answer
      let failure = null
      try {
        answer = await poll()
      } catch (error) {
        failure = error ?? new Error('poll failed')
      }
      polling = false
      if (settled) return
      if (!valid()) {
        contextChanged()
        return
      }
      if (failure) applyPollError(failure)
      else applyPollAnswer(answer)
      if (!settled) scheduleNextPoll()
    }

    if (signal?.aborted) {
      contextChanged()
      return
    }
    signal?.addEventListener('abort', contextChanged, { once: true })
    unsubscribe = subscribe(() => {
      if (settled || !visible()) return
      clearTimeout(pollTimer)
      pollTimer = null
      runPoll()
    })
    overallTimer = setTimeout(() => {
      if (visible()) runPoll()
    }, timeout)

    Promise.resolve()
      .then(primary)
      .then(
        (answer) => {
          if (valid()) settle(resolve, answer)
          else contextChanged()
        },
        (error) => {
          if (settled) return
          if (!stillWanted()) contextChanged()
          else if (!outcomeUnknown(error)) settle(reject, error)
          else {
            primaryError = error ?? timeoutError(MESSAGES.recoveryTimeout)
            primaryFailedAt = Date.now()
            runPoll()
          }
        },
      )
  })
}
