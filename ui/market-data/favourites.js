// The user's favourites ("自选"): one ordered list of unique symbols for the whole interface, kept in
// step with the service. Races are settled by the account key, a generation counter, the latest
// toggle generation per symbol and a per-symbol chain that sends server calls in toggle order.
import { ref } from 'vue'
import { serviceRequest } from '../core/serviceClient.js'
import { currentToken, accountEmail, accountKey } from '../core/session.js'
import { isValidSymbol } from './symbols.js'

export const DEFAULT_FAVOURITES = Object.freeze(['BTCUSDT', 'ETHUSDT', 'SOLUSDT'])
export const FAVOURITES_KEY_PREFIX = 'ombrix_favs:'
export const FAVOURITES_MIRROR_KEY = 'ombrix_favs'
const SYNC_FAILED_TOAST = '收藏同步失败，请检查网络后重试'

export const favourites = ref([...DEFAULT_FAVOURITES])

let ownerKey = null
let generation = 0
let loadInFlight = null
const latestToggle = new Map()
const pendingMutations = new Map()

function signedIn() {
  return Boolean(currentToken())
}

function email() {
  return accountEmail() || ''
}

function uniqueSymbols(values) {
  return [...new Set(values.filter((value) => typeof value === 'string' && value))]
}

function readStoredList() {
  try {
    const parsed = JSON.parse(localStorage.getItem(FAVOURITES_KEY_PREFIX + email()) ?? 'null')
    return Array.isArray(parsed) ? uniqueSymbols(parsed) : []
  } catch (error) {
    console.warn('[favs] 读取本地收藏失败', error?.message ?? error)
    return []
  }
}

function writeStoredList(list) {
  try {
    const text = JSON.stringify(list)
    if (email()) localStorage.setItem(FAVOURITES_KEY_PREFIX + email(), text)
    localStorage.setItem(FAVOURITES_MIRROR_KEY, text)
  } catch (error) {
    console.warn('[favs] 写入本地收藏失败', error?.message ?? error)
  }
}

function setList(list, persist) {
  favourites.value = list
  if (persist) writeStoredList(list)
}

export function isFavourite(symbol) {
  return favourites.value.includes(symbol)
}

// Makes the list belong to the current account (or the signed-out default).
export function syncFavouritesOwner() {
  const key = accountKey()
  if (key === ownerKey) return
  ownerKey = key
  favourites.value = signedIn() ? readStoredList() : [...DEFAULT_FAVOURITES]
}

async function loadFromService(key, loadGeneration) {
  await Promise.allSettled([...pendingMutations.values()])
  if (accountKey() !== key) return
  try {
    const answer = await serviceRequest('/favorites', { auth: true })
    if (accountKey() !== key || generation !== loadGeneration) return
    // Anything but an array is a broken answer, not an empty watchlist: the stored list stays.
    if (!Array.isArray(answer)) throw new Error('favourites answer is not an array')
    setList(uniqueSymbols(answer.map((item) => item?.symbol)), true)
  } catch (error) {
    if (accountKey() !== key || generation !== loadGeneration) return
    if (error?.name !== 'AbortError') console.warn('[favs] 加载收藏失败', error?.message ?? error)
    favourites.value = readStoredList()
  }
}

// Settles when the list reflects the service (or the local copy when the service failed).
export function loadFavourites() {
  syncFavouritesOwner()
  const key = accountKey()
  if (loadInFlight && loadInFlight.key === key) return loadInFlight.promise
  const loadGeneration = ++generation
  if (!signedIn()) {
    favourites.value = [...DEFAULT_FAVOURITES]
    return Promise.resolve(favourites.value)
  }
  const flight = { key, promise: null }
  flight.promise = loadFromService(key, loadGeneration).then(() => {
    if (loadInFlight === flight) loadInFlight = null
    return favourites.value
  })
  loadInFlight = flight
  return flight.promise
}

function accountChangedError() {
  return new DOMException('Account changed', 'AbortError')
}

function sendMutation(symbol, adding) {
  if (adding) return serviceRequest('/favorites', { method: 'POST', body: { symbol }, auth: true })
  return serviceRequest(`/favorites/${encodeURIComponent(symbol)}`, { method: 'DELETE', auth: true })
}

function chainMutation(symbol, adding, key) {
  const previous = pendingMutations.get(symbol) ?? Promise.resolve()
  const chain = previous
    .catch(() => {})
    .then(() => {
      if (accountKey() !== key) throw accountChangedError()
      return sendMutation(symbol, adding)
    })
  pendingMutations.set(symbol, chain)
  const forget = () => {
    if (pendingMutations.get(symbol) === chain) pendingMutations.delete(symbol)
  }
  chain.then(forget, forget)
  return chain
}

function rollBack(symbol, adding) {
  const list = favourites.value
  if (adding && list.includes(symbol)) setList(list.filter((item) => item !== symbol), true)
  if (!adding && !list.includes(symbol)) setList([...list, symbol], true)
  console.warn('[favs] 收藏同步失败已回滚')
  window.dispatchEvent(new CustomEvent('ombrix:toast', { detail: SYNC_FAILED_TOAST }))
}

// Adds or removes the symbol at once; resolves true when the change stands, false when it was
// rolled back or overtaken by a newer toggle or another account.
export async function toggleFavourite(symbol) {
  if (!isValidSymbol(symbol)) return false
  syncFavouritesOwner()
  const toggleGeneration = ++generation
  latestToggle.set(symbol, toggleGeneration)
  const adding = !favourites.value.includes(symbol)
  setList(adding ? [...favourites.value, symbol] : favourites.value.filter((item) => item !== symbol), true)
  if (!signedIn()) return true
  const key = accountKey()
  try {
    await chainMutation(symbol, adding, key)
    return true
  } catch {
    if (accountKey() !== key || latestToggle.get(symbol) !== toggleGeneration) return false
    rollBack(symbol, adding)
    return false
  }
}

// Sign-out cleanup: forgets everything tied to the previous account.
export function resetFavourites() {
  generation += 1
  pendingMutations.clear()
  latestToggle.clear()
  ownerKey = null
  loadInFlight = null
  favourites.value = []
}
