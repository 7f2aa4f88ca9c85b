import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'

// A fake service: every request stays pending until the test answers it.
const service = vi.hoisted(() => ({ calls: [] }))
const session = vi.hoisted(() => ({ email: null, token: null }))

vi.mock('../../../ui/core/serviceClient.js', () => ({
  serviceRequest: (path, options = {}) =>
    new Promise((resolve, reject) => {
      service.calls.push({ path, method: options.method ?? 'GET', body: options.body, auth: options.auth, resolve, reject })
    }),
}))

vi.mock('../../../ui/core/session.js', () => ({
  currentToken: () => session.token,
  accountEmail: () => session.email,
  accountKey: () => `${session.email ?? ''}:${session.token ?? ''}`,
}))

let favs

const flush = () => new Promise((resolve) => setTimeout(resolve, 0))
const sentCalls = () => service.calls.map((call) => `${call.method} ${call.path}`)

function signIn(email = 'a@example.com', token = 'tok-a') {
  session.email = email
  session.token = token
}

function stored(email = 'a@example.com') {
  return JSON.parse(localStorage.getItem(`ombrix_favs:${email}`))
}

beforeEach(async () => {
  service.calls.length = 0
  session.email = null
  session.token = null
  localStorage.clear()
  vi.resetModules()
  favs = await import('../../../ui/market-data/favourites.js')
})

afterEach(() => vi.restoreAllMocks())

describe('owner and load', () => {
  it('a signed-out interface keeps the default list and toggles locally without the service', async () => {
    favs.syncFavouritesOwner()
    expect(favs.favourites.value).toEqual(['BTCUSDT', 'ETHUSDT', 'SOLUSDT'])
    await favs.loadFavourites()
    expect(await favs.toggleFavourite('XRPUSDT')).toBe(true)
    expect(favs.isFavourite('XRPUSDT')).toBe(true)
    expect(service.calls).toEqual([])
  })

  it.each([
    ['a stored array with duplicates and non-strings', '["ETHUSDT", 7, "ETHUSDT", "BTCUSDT"]', ['ETHUSDT', 'BTCUSDT']],
    ['nothing stored', null, []],
    ['a stored object', '{"a":1}', []],
    ['broken JSON', '[', []],
  ])('owner sync of a signed-in account reads %s', (_, text, expected) => {
    vi.spyOn(console, 'warn').mockImplementation(() => {})
    signIn()
    if (text !== null) localStorage.setItem('ombrix_favs:a@example.com', text)
    favs.syncFavouritesOwner()
    expect(favs.favourites.value).toEqual(expected)
  })

  it('loads from the service, writes both keys and shares a load in flight', async () => {
    signIn()
    const first = favs.loadFavourites()
    const second = favs.loadFavourites()
    expect(second).toBe(first)
    await flush()
    expect(sentCalls()).toEqual(['GET /favorites'])
    expect(service.calls[0].auth).toBe(true)
    service.calls[0].resolve([{ symbol: 'SOLUSDT' }, { symbol: 'SOLUSDT' }, { nope: 1 }, { symbol: 'BTCUSDT' }])
    await first
    expect(favs.favourites.value).toEqual(['SOLUSDT', 'BTCUSDT'])
    expect(stored()).toEqual(['SOLUSDT', 'BTCUSDT'])
    expect(JSON.parse(localStorage.getItem('ombrix_favs'))).toEqual(['SOLUSDT', 'BTCUSDT'])
  })

  it('a failed load falls back to the locally stored list', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {})
    signIn()
    localStorage.setItem('ombrix_favs:a@example.com', '["DOGEUSDT"]')
    const load = favs.loadFavourites()
    await flush()
    service.calls[0].reject(new Error('网络异常'))
    await load
    expect(favs.favourites.value).toEqual(['DOGEUSDT'])
  })

  it.each([
    ['null', null],
    ['an object', { items: [{ symbol: 'BTCUSDT' }] }],
    ['an error text', 'Internal Server Error'],
    ['a number', 0],
  ])('an answer that is %s keeps the stored list and both stored copies, and is reported', async (_, answer) => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    signIn()
    localStorage.setItem('ombrix_favs:a@example.com', '["DOGEUSDT","ETHUSDT"]')
    localStorage.setItem('ombrix_favs', '["DOGEUSDT","ETHUSDT"]')
    const load = favs.loadFavourites()
    await flush()
    service.calls[0].resolve(answer)
    await load
    expect(favs.favourites.value).toEqual(['DOGEUSDT', 'ETHUSDT'])
    expect(stored()).toEqual(['DOGEUSDT', 'ETHUSDT'])
    expect(JSON.parse(localStorage.getItem('ombrix_favs'))).toEqual(['DOGEUSDT', 'ETHUSDT'])
    expect(warn).toHaveBeenCalledWith('[favs] 加载收藏失败', expect.any(String))
  })

  it('discards a load answer that arrives after a toggle', async () => {
    signIn()
    const load = favs.loadFavourites()
    await flush()
    const toggled = favs.toggleFavourite('XRPUSDT')
    service.calls[0].resolve([{ symbol: 'BTCUSDT' }])
    await load
    expect(favs.favourites.value).toEqual(['XRPUSDT'])
    await flush()
    service.calls[1].resolve({})
    expect(await toggled).toBe(true)
    expect(favs.favourites.value).toEqual(['XRPUSDT'])
  })

  it('waits for pending mutations before asking the service', async () => {
    signIn()
    const toggled = favs.toggleFavourite('XRPUSDT')
    const load = favs.loadFavourites()
    await flush()
    expect(sentCalls()).toEqual(['POST /favorites'])
    service.calls[0].resolve({})
    await flush()
    expect(sentCalls()).toEqual(['POST /favorites', 'GET /favorites'])
    service.calls[1].resolve([{ symbol: 'XRPUSDT' }])
    await Promise.all([toggled, load])
    expect(favs.favourites.value).toEqual(['XRPUSDT'])
  })

  it('follows a change of account', async () => {
    signIn('a@example.com')
    localStorage.setItem('ombrix_favs:a@example.com', '["BTCUSDT"]')
    localStorage.setItem('ombrix_favs:b@example.com', '["ETHUSDT"]')
    favs.syncFavouritesOwner()
    expect(favs.favourites.value).toEqual(['BTCUSDT'])
    signIn('b@example.com', 'tok-b')
    favs.syncFavouritesOwner()
    expect(favs.favourites.value).toEqual(['ETHUSDT'])
  })
})

describe('toggle', () => {
  beforeEach(() => {
    signIn()
    favs.syncFavouritesOwner()
  })

  it('a quick double toggle sends the POST and then the DELETE, in that order', async () => {
    const add = favs.toggleFavourite('XRPUSDT')
    expect(favs.favourites.value).toEqual(['XRPUSDT'])
    const remove = favs.toggleFavourite('XRPUSDT')
    expect(favs.favourites.value).toEqual([])
    expect(stored()).toEqual([])
    await flush()
    expect(sentCalls()).toEqual(['POST /favorites'])
    expect(service.calls[0].body).toEqual({ symbol: 'XRPUSDT' })
    service.calls[0].resolve({})
    await flush()
    expect(sentCalls()).toEqual(['POST /favorites', 'DELETE /favorites/XRPUSDT'])
    service.calls[1].resolve({})
    expect(await add).toBe(true)
    expect(await remove).toBe(true)
  })

  it('encodes a non-Latin symbol in the removal path', async () => {
    localStorage.setItem('ombrix_favs:a@example.com', '["比特币USDT"]')
    favs.resetFavourites()
    favs.syncFavouritesOwner()
    favs.toggleFavourite('比特币USDT')
    await flush()
    expect(sentCalls()).toEqual([`DELETE /favorites/${encodeURIComponent('比特币USDT')}`])
  })

  it('rolls back a failed add with a toast', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {})
    const toasts = []
    const onToast = (event) => toasts.push(event.detail)
    window.addEventListener('ombrix:toast', onToast)
    const add = favs.toggleFavourite('XRPUSDT')
    await flush()
    service.calls[0].reject(new Error('网络异常'))
    expect(await add).toBe(false)
    window.removeEventListener('ombrix:toast', onToast)
    expect(favs.favourites.value).toEqual([])
    expect(stored()).toEqual([])
    expect(toasts).toEqual(['收藏同步失败，请检查网络后重试'])
    expect(console.warn).toHaveBeenCalledWith('[favs] 收藏同步失败已回滚')
  })

  it('puts a symbol back after a failed removal', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {})
    localStorage.setItem('ombrix_favs:a@example.com', '["BTCUSDT","ETHUSDT"]')
    favs.resetFavourites()
    favs.syncFavouritesOwner()
    const remove = favs.toggleFavourite('BTCUSDT')
    await flush()
    service.calls[0].reject(new Error('x'))
    expect(await remove).toBe(false)
    expect(favs.favourites.value).toEqual(['ETHUSDT', 'BTCUSDT'])
  })

  it('a failed add that a newer toggle overtook does not roll back', async () => {
    const toast = vi.fn()
    window.addEventListener('ombrix:toast', toast)
    const add = favs.toggleFavourite('XRPUSDT')
    const remove = favs.toggleFavourite('XRPUSDT')
    const again = favs.toggleFavourite('XRPUSDT')
    await flush()
    service.calls[0].reject(new Error('x'))
    expect(await add).toBe(false)
    expect(favs.favourites.value).toEqual(['XRPUSDT'])
    await flush()
    expect(sentCalls()).toEqual(['POST /favorites', 'DELETE /favorites/XRPUSDT'])
    service.calls[1].resolve({})
    await flush()
    service.calls[2].resolve({})
    expect(await remove).toBe(true)
    expect(await again).toBe(true)
    window.removeEventListener('ombrix:toast', toast)
    expect(toast).not.toHaveBeenCalled()
  })

  it('a sign-out in the middle of a chain stops the chain and changes nothing', async () => {
    const toast = vi.fn()
    window.addEventListener('ombrix:toast', toast)
    const add = favs.toggleFavourite('XRPUSDT')
    const remove = favs.toggleFavourite('XRPUSDT')
    await flush()
    session.token = null
    session.email = null
    favs.resetFavourites()
    service.calls[0].reject(new Error('401'))
    expect(await add).toBe(false)
    expect(await remove).toBe(false)
    await flush()
    expect(sentCalls()).toEqual(['POST /favorites'])
    expect(favs.favourites.value).toEqual([])
    expect(localStorage.getItem('ombrix_favs:a@example.com')).toBe('[]')
    window.removeEventListener('ombrix:toast', toast)
    expect(toast).not.toHaveBeenCalled()
  })

  it('ignores a name that breaks the symbol rule', async () => {
    expect(await favs.toggleFavourite('btc')).toBe(false)
    expect(favs.favourites.value).toEqual([])
    expect(service.calls).toEqual([])
  })
})
