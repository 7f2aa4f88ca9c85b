// The few page facilities the interface's service modules use, for running them under Node against
// the local service: window events, local storage, the page's origin and visibility, and a fetch that
// resolves the page-relative paths of the browser build against the service.

class MemoryStorage {
  #items = new Map()
  get length() {
    return this.#items.size
  }
  key(index) {
    return [...this.#items.keys()][index] ?? null
  }
  getItem(key) {
    return this.#items.has(key) ? this.#items.get(key) : null
  }
  setItem(key, value) {
    this.#items.set(key, String(value))
  }
  removeItem(key) {
    this.#items.delete(key)
  }
  clear() {
    this.#items.clear()
  }
}

export function installPageGlobals(origin, onRequest = () => {}) {
  const page = new EventTarget()
  const documentTarget = new EventTarget()
  documentTarget.visibilityState = 'visible'
  globalThis.window = page
  globalThis.document = documentTarget
  globalThis.localStorage = new MemoryStorage()
  globalThis.location = new URL(origin)
  const nodeFetch = globalThis.fetch
  globalThis.fetch = (input, init = {}) => {
    const url = new URL(String(input), origin)
    onRequest(url.pathname)
    const { priority: _priority, ...rest } = init
    return nodeFetch(url, rest)
  }
}
