// One IndexedDB database holding one object store, for the restart caches. The database is opened on
// first use and shared; an open that fails, is blocked or has not answered within the deadline gives no
// database and is forgotten, so the next access tries again. Another tab upgrading the database closes
// this connection. Work runs in one transaction and settles when the transaction does.

const DEFAULT_OPEN_DEADLINE_MS = 1000

export class StoreUnavailableError extends Error {
  constructor(databaseName) {
    super(`IndexedDB database ${databaseName} is unavailable`)
    this.name = 'StoreUnavailableError'
  }
}

function transactionDone(transaction) {
  return new Promise((resolve, reject) => {
    transaction.oncomplete = () => resolve()
    transaction.onerror = () => reject(transaction.error)
    transaction.onabort = () => reject(transaction.error)
  })
}

export function createIndexedDbStore({ databaseName, storeName, keyPath, openDeadlineMs = DEFAULT_OPEN_DEADLINE_MS }) {
  let opening = null

  function openDatabase() {
    const factory = globalThis.indexedDB
    if (!factory) return Promise.resolve(null)
    return new Promise((resolve) => {
      let done = false
      const finish = (db) => {
        if (done) {
          db?.close()
          return
        }
        done = true
        clearTimeout(timer)
        resolve(db)
      }
      const timer = setTimeout(() => finish(null), openDeadlineMs)
      let request
      try {
        request = factory.open(databaseName, 1)
      } catch {
        finish(null)
        return
      }
      request.onupgradeneeded = () => {
        const db = request.result
        if (!db.objectStoreNames.contains(storeName)) db.createObjectStore(storeName, { keyPath })
      }
      request.onsuccess = () => {
        const db = request.result
        db.onversionchange = () => {
          db.close()
          opening = null
        }
        finish(db)
      }
      request.onerror = () => finish(null)
      request.onblocked = () => finish(null)
    })
  }

  // The shared open attempt: resolves with the database, or null when there is none to be had now.
  function database() {
    if (!opening) {
      opening = openDatabase().then((db) => {
        if (!db) opening = null
        return db
      })
    }
    return opening
  }

  // Runs `work(objectStore)` in one transaction of `mode` and resolves with what it returned once the
  // transaction has completed. Rejects with StoreUnavailableError when there is no database, or with the
  // transaction's error (a full disk's QuotaExceededError, for one) when it fails or aborts.
  async function run(mode, work) {
    const db = await database()
    if (!db) throw new StoreUnavailableError(databaseName)
    const transaction = db.transaction(storeName, mode)
    const value = work(transaction.objectStore(storeName))
    await transactionDone(transaction)
    return value
  }

  // For tests and a fresh page state: forget the shared open attempt and close what it opened.
  function reset() {
    const pending = opening
    opening = null
    pending?.then((db) => db?.close())
  }

  return { run, reset }
}
