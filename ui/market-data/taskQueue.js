// A first-in-first-out queue running at most `limit` jobs at once. A job whose signal was aborted
// before its turn is rejected with an abort error and the next one is taken.

import { abortError } from '../core/requestErrors.js'

export class TaskQueue {
  #limit
  #running = 0
  #waiting = []

  constructor(limit) {
    this.#limit = limit
  }

  push(job, signal) {
    return new Promise((resolve, reject) => {
      this.#waiting.push({ job, signal, resolve, reject })
      this.#next()
    })
  }

  #next() {
    while (this.#running < this.#limit && this.#waiting.length) {
      const task = this.#waiting.shift()
      if (task.signal?.aborted) {
        task.reject(abortError('Aborted'))
        continue
      }
      this.#running += 1
      Promise.resolve()
        .then(task.job)
        .then(task.resolve, task.reject)
        .finally(() => {
          this.#running -= 1
          this.#next()
        })
    }
  }

  get running() {
    return this.#running
  }
}
