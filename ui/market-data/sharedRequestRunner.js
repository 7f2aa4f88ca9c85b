// One in-flight request per key, shared by any number of readers. The work gets an abort signal of
// its own and is aborted only when every reader has left before it settled.

function abortError() {
  return new DOMException('Request aborted', 'AbortError')
}

export class SharedRequestRunner {
  #entries = new Map()

  run(key, work, signal) {
    if (signal?.aborted) return Promise.reject(abortError())
    let entry = this.#entries.get(key)
    if (!entry || entry.controller.signal.aborted) entry = this.#start(key, work)
    return this.#join(key, entry, signal)
  }

  #start(key, work) {
    const controller = new AbortController()
    const entry = { controller, readers: new Set(), settled: false, promise: null }
    entry.promise = new Promise((resolve) => setTimeout(resolve, 0)).then(() => {
      if (controller.signal.aborted) throw abortError()
      return work(controller.signal)
    })
    const markSettled = () => {
      entry.settled = true
      if (this.#entries.get(key) === entry) this.#entries.delete(key)
    }
    entry.promise.then(markSettled, markSettled)
    this.#entries.set(key, entry)
    return entry
  }

  #join(key, entry, signal) {
    const reader = {}
    entry.readers.add(reader)
    return new Promise((resolve, reject) => {
      let left = false
      const leave = () => {
        if (left) return false
        left = true
        signal?.removeEventListener('abort', onAbort)
        entry.readers.delete(reader)
        if (!entry.settled && entry.readers.size === 0) {
          if (this.#entries.get(key) === entry) this.#entries.delete(key)
          entry.controller.abort()
        }
        return true
      }
      const onAbort = () => {
        if (leave()) reject(abortError())
      }
      signal?.addEventListener('abort', onAbort, { once: true })
      entry.promise.then(
        (value) => leave() && resolve(value),
        (error) => leave() && reject(error),
      )
    })
  }
}
