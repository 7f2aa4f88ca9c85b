// The tick stream: one WebSocket per page carrying live quotes and the newest candles. Screens never
// touch the socket; they register what they show and read the two live tables with the freshness
// tests below. The connection is never closed by the interface and reconnects by itself.
import { computed, shallowRef } from 'vue'
import { createTickSocket } from '../core/hostWebSocket.js'
import { monotonicNow } from './clock.js'
import { currentQuoteSession, startQuoteSession } from './quoteSession.js'
import { observePong, resetServiceClock, serverNow } from './serviceClock.js'
import { mergeUpdateBatch } from './tickMerge.js'
import { seriesKey } from './candles.js'
import { TickRegistrations, DEFAULT_KLINE_CONSUMER, DEFAULT_SYMBOL_CONSUMER } from './tickRegistrations.js'
import { emptyTable } from '../core/lookupTable.js'

export { serverNow }

const SOCKET_OPEN = 1
const PING_INTERVAL_MS = 25_000
const FIRST_RECONNECT_DELAY_MS = 1_000
const RECONNECT_GROWTH = 1.5
const MAX_RECONNECT_DELAY_MS = 15_000
const FRESH_FOR_MS = 4_000

const quotesTable = shallowRef(emptyTable())
const klinesTable = shallowRef(emptyTable())

// symbol → ticker record (stamped). Replaced as a whole once per batch that changed it.
export const liveQuotes = computed(() => quotesTable.value)
// "symbol:interval" → { [candle open time]: newest kline item }, the 3 newest times per series.
export const liveKlines = computed(() => klinesTable.value)

const registrations = new TickRegistrations()
let socket = null
let reconnectTimer = null
let reconnectDelay = FIRST_RECONNECT_DELAY_MS
let pingTimer = null
let visibilityHandlerInstalled = false

let streamLive = false
let lastQuoteUpdate = null
const symbolUpdates = new Map()
const seriesUpdates = new Map()

function send(payload) {
  if (socket?.readyState !== SOCKET_OPEN) return
  try {
    socket.send(JSON.stringify(payload))
  } catch (error) {
    console.warn('[live] send failed', error?.message ?? error)
  }
}

function sendSubscription() {
  send(registrations.message())
}

function sendPing() {
  send({ ping: 1, client_mono: monotonicNow() })
}

function applyBatch(items) {
  const receivedAt = monotonicNow()
  const result = mergeUpdateBatch(
    items,
    { quotes: quotesTable.value, klines: klinesTable.value },
    {
      receivedAt,
      serviceNowMs: serverNow(receivedAt),
      quoteSession: currentQuoteSession(),
      symbolUpdates,
      seriesUpdates,
    },
  )
  if (result.quotes !== quotesTable.value) quotesTable.value = result.quotes
  if (result.klines !== klinesTable.value) klinesTable.value = result.klines
  if (result.quoteUpdated) lastQuoteUpdate = receivedAt
  if (result.changed) streamLive = true
}

function handleMessage(source, event) {
  if (source !== socket) return
  let message
  try {
    message = JSON.parse(event?.data)
  } catch (error) {
    console.warn('[live] decode failed', error?.message ?? error)
    return
  }
  if (Array.isArray(message)) {
    if (message.length > 0) applyBatch(message)
  } else if (message && typeof message === 'object' && message.pong) {
    observePong(message, monotonicNow())
  }
}

function handleOpen(source) {
  if (source !== socket) return
  resetServiceClock()
  reconnectDelay = FIRST_RECONNECT_DELAY_MS
  sendSubscription()
  sendPing()
  clearInterval(pingTimer)
  pingTimer = setInterval(() => {
    if (socket === source && source.readyState === SOCKET_OPEN) sendPing()
  }, PING_INTERVAL_MS)
}

// One handler for close and error of the current socket.
function handleDrop(source) {
  if (source !== socket) return
  streamLive = false
  clearInterval(pingTimer)
  pingTimer = null
  socket = null
  source.onopen = source.onmessage = source.onerror = source.onclose = null
  try {
    source.close()
  } catch (error) {
    console.warn('[live] close failed', error?.message ?? error)
  }
  scheduleReconnect()
}

function scheduleReconnect() {
  if (reconnectTimer !== null) return
  reconnectTimer = setTimeout(() => {
    reconnectTimer = null
    connect()
  }, reconnectDelay)
  reconnectDelay = Math.min(reconnectDelay * RECONNECT_GROWTH, MAX_RECONNECT_DELAY_MS)
}

function connect() {
  let created
  try {
    created = createTickSocket()
  } catch (error) {
    console.warn('[live] connect failed', error?.message ?? error)
    scheduleReconnect()
    return
  }
  socket = created
  created.onopen = () => handleOpen(created)
  created.onmessage = (event) => handleMessage(created, event)
  created.onerror = () => handleDrop(created)
  created.onclose = () => handleDrop(created)
}

// Every visibility change starts a new quote session: quotes already held read as cached until they
// are received again, and nothing is accepted before a new pong has re-established the clock.
function handleVisibilityChange() {
  streamLive = false
  lastQuoteUpdate = null
  symbolUpdates.clear()
  seriesUpdates.clear()
  resetServiceClock()
  startQuoteSession()
  if (document.visibilityState === 'visible' && socket?.readyState === SOCKET_OPEN) {
    sendPing()
    sendSubscription()
  }
}

export function startTickStream() {
  if (!visibilityHandlerInstalled && globalThis.document) {
    document.addEventListener('visibilitychange', handleVisibilityChange)
    visibilityHandlerInstalled = true
  }
  if (socket === null && reconnectTimer === null) connect()
}

export function subscribeSymbols(symbols, consumer = DEFAULT_SYMBOL_CONSUMER, replace = false) {
  if (registrations.addSymbols(symbols, consumer ?? DEFAULT_SYMBOL_CONSUMER, replace)) sendSubscription()
}

export function unsubscribeSymbols(symbols, consumer = DEFAULT_SYMBOL_CONSUMER) {
  if (registrations.removeSymbols(symbols, consumer ?? DEFAULT_SYMBOL_CONSUMER)) sendSubscription()
}

export function setKlineSubscription(symbol, interval, enabled = true, consumer = DEFAULT_KLINE_CONSUMER) {
  if (registrations.setKline(symbol, interval, enabled, consumer ?? DEFAULT_KLINE_CONSUMER)) sendSubscription()
}

function isRecent(time) {
  return streamLive && time != null && monotonicNow() - time < FRESH_FOR_MS
}

// Whether the stream currently carries the symbol (or, without one, any symbol).
export function isLiveFresh(symbol) {
  return isRecent(symbol === undefined ? lastQuoteUpdate : symbolUpdates.get(symbol))
}

export function isKlineLive(symbol, interval) {
  return isRecent(seriesUpdates.get(seriesKey(symbol, interval)))
}
