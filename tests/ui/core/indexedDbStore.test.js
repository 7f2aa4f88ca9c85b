// The shared IndexedDB store under the restart caches: a real round trip (fake-indexeddb), and the ways a
// database can fail — absent, open refused, failed, blocked or silent, deleted by another tab, and a
// write the disk has no room for.
import { IDBFactory } from 'fake-indexeddb'
import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { StoreUnavailableError, createIndexedDbStore } from '../../../ui/core/indexedDbStore.js'

const OPTIONS = { databaseName: 'ombrix-test-store', storeName: 'items', keyPath: 'id', openDeadlineMs: 50 }

let store

// A factory whose open request ends the way `outcome(request)` says; counts the attempts.
function scriptedFactory(outcome) {
  const factory = {
    opens: 0,
    open() {
      factory.opens += 1
      const request = {}
      queueMicrotask(() => outcome(request))
      return request
    },
  }
  return factory
}

function closableDatabase(transaction) {
  return { closed: false, close() { this.closed = true }, transaction: () => transaction }
}

// A transaction that aborts with `error` once work has been queued on it, as a full disk does.
function abortingTransaction(error) {
  const transaction = {
    error: null,
    objectStore: () => ({
      put() {
        queueMicrotask(() => {
          transaction.error = error
          transaction.onabort?.()
        })
        return {}
      },
    }),
  }
  return transaction
}

beforeEach(() => {
  globalThis.indexedDB = new IDBFactory()
  store = createIndexedDbStore(OPTIONS)
})

afterEach(() => {
  store.reset()
  delete globalThis.indexedDB
})

describe('with a working database', () => {
  it('creates the object store and returns what the work returned once the transaction completed', async () => {
    await store.run('readwrite', (items) => {
      items.put({ id: 'a', value: 1 })
      items.put({ id: 'b', value: 2 })
    })
    const request = await store.run('readonly', (items) => items.getAll())
    expect(request.result).toEqual([
      { id: 'a', value: 1 },
      { id: 'b', value: 2 },
    ])
  })

  it('opens once for concurrent work', async () => {
    let opens = 0
    const real = globalThis.indexedDB
    globalThis.indexedDB = { open: (...args) => (opens += 1, real.open(...args)) }
    await Promise.all([1, 2, 3].map((n) => store.run('readwrite', (items) => items.put({ id: n }))))
    expect(opens).toBe(1)
  })

  it('lets another tab delete the database and opens afresh at the next access', async () => {
    await store.run('readwrite', (items) => items.put({ id: 'old' }))
    await new Promise((resolve, reject) => {
      const deletion = indexedDB.deleteDatabase(OPTIONS.databaseName)
      deletion.onsuccess = resolve
      deletion.onerror = () => reject(deletion.error)
      deletion.onblocked = () => reject(new Error('the open connection held the deletion up'))
    })
    const request = await store.run('readonly', (items) => items.getAll())
    expect(request.result).toEqual([])
  })
})

describe('without a usable database', () => {
  const cases = [
    ['IndexedDB is absent', () => undefined],
    ['open throws', () => ({ open: () => { throw new Error('blocked by policy') } })],
    ['open fails', () => scriptedFactory((request) => request.onerror())],
    ['open is blocked', () => scriptedFactory((request) => request.onblocked())],
  ]
  it.each(cases)('rejects as unavailable when %s, and tries again at the next access', async (_, factory) => {
    globalThis.indexedDB = factory()
    await expect(store.run('readonly', (items) => items.getAll())).rejects.toBeInstanceOf(StoreUnavailableError)
    globalThis.indexedDB = new IDBFactory()
    await store.run('readwrite', (items) => items.put({ id: 'later' }))
    expect((await store.run('readonly', (items) => items.count())).result).toBe(1)
  })

  it('gives up on an open that does not answer in time and closes the database if it comes later', async () => {
    let answer
    const late = closableDatabase(null)
    globalThis.indexedDB = scriptedFactory((request) => {
      answer = () => {
        request.result = late
        request.onsuccess()
      }
    })
    const started = Date.now()
    await expect(store.run('readonly', (items) => items.getAll())).rejects.toBeInstanceOf(StoreUnavailableError)
    expect(Date.now() - started).toBeGreaterThanOrEqual(45)
    answer()
    expect(late.closed).toBe(true)
    await expect(store.run('readonly', (items) => items.getAll())).rejects.toBeInstanceOf(StoreUnavailableError)
    expect(globalThis.indexedDB.opens).toBe(2)
  })

  it('rejects a write the disk has no room for with the transaction error, and keeps the database', async () => {
    const quota = new DOMException('The quota has been exceeded.', 'QuotaExceededError')
    const database = closableDatabase(abortingTransaction(quota))
    globalThis.indexedDB = scriptedFactory((request) => {
      request.result = database
      request.onsuccess()
    })
    await expect(store.run('readwrite', (items) => items.put({ id: 'big' }))).rejects.toBe(quota)
    await expect(store.run('readwrite', (items) => items.put({ id: 'big' }))).rejects.toBe(quota)
    expect(globalThis.indexedDB.opens).toBe(1)
    expect(database.closed).toBe(false)
  })
})
