// The build self-check that runs inside the packaged app (started by the shell when the host was
// launched with --native-smoke): window sizing, native fullscreen, the service through the host's
// egress, the tick stream and the credential store, then a report to the host.
import { callHost } from './hostBridge.js'
import { invokeHostCommand } from './hostCommands.js'
import { computeWindowSize, setFullscreen } from './hostWindow.js'

// Loaded lazily so that the check reports a missing network layer instead of breaking the page.
const networkModules = import.meta.glob(['./serviceClient.js', './hostWebSocket.js'])

const POLL_MS = 50
const SIZE_POLLS = 20
const FULLSCREEN_POLLS = 80
const CATALOG_DEADLINE_MS = 15_000
const CANDLE_DEADLINE_MS = 25_000
const SOCKET_DEADLINE_MS = 15_000
const CANDLE_CHECKS = [
  ['BTCUSDT', '15m'],
  ['ETHUSDT', '1m'],
]

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms))

async function networkModule(path) {
  const load = networkModules[path]
  if (!load) throw new Error(`${path.slice(2)} unavailable`)
  return load()
}

function sizeMatches(actual, expected) {
  return Math.abs(actual.width - expected.width) <= 2 && Math.abs(actual.height - expected.height) <= 2
}

async function checkWindowSize() {
  const monitor = await callHost('window.current_monitor')
  let actual = await callHost('window.inner_size')
  if (!monitor) return actual
  const expected = computeWindowSize(monitor.work_area?.width, monitor.work_area?.height)
  for (let attempt = 0; attempt < SIZE_POLLS && !sizeMatches(actual, expected); attempt++) {
    await sleep(POLL_MS)
    actual = await callHost('window.inner_size')
  }
  if (!sizeMatches(actual, expected)) {
    throw new Error(`window sizing mismatch ${JSON.stringify({ actual, expected })}`)
  }
  return actual
}

async function checkFullscreen(on) {
  await setFullscreen(on)
  for (let attempt = 0; attempt < FULLSCREEN_POLLS; attempt++) {
    if ((await callHost('window.is_fullscreen')) === on) return
    await sleep(POLL_MS)
  }
  throw new Error(`native fullscreen state did not settle: ${on}`)
}

async function request(client, path, deadlineMs, failurePrefix) {
  try {
    return await client.withDeadline((signal) => client.serviceRequest(path, { signal, timeout: deadlineMs }), deadlineMs)
  } catch (error) {
    if (Number.isInteger(error?.status)) throw new Error(`${failurePrefix} ${error.status}`)
    throw error
  }
}

async function checkCatalog(client) {
  const answer = await request(client, '/symbols', CATALOG_DEADLINE_MS, 'catalog HTTP')
  if (!Array.isArray(answer?.items) || answer.items.length === 0) throw new Error('empty catalog')
  return answer.items.length
}

function validCandles(rows) {
  return (
    Array.isArray(rows) &&
    rows.length >= 60 &&
    rows.every((row) => typeof row?.close === 'number' && Number.isFinite(row.close) && row.close > 0)
  )
}

async function checkCandles(client) {
  const records = []
  for (const [symbol, interval] of CANDLE_CHECKS) {
    const started = performance.now()
    const query = new URLSearchParams({ symbol, interval, limit: '500' })
    const rows = await request(client, `/klines?${query}`, CANDLE_DEADLINE_MS, 'candles HTTP')
    if (!validCandles(rows)) throw new Error('invalid native candle body')
    records.push(`${symbol}/${interval}=${Math.round(performance.now() - started)}ms/${rows.length}rows`)
  }
  return records
}

// Resolves on the socket's first message of any kind.
function firstSocketMessage(socket) {
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('websocket response timeout')), SOCKET_DEADLINE_MS)
    const settle = (action) => (value) => {
      clearTimeout(timer)
      action(value)
    }
    socket.addEventListener('open', () => socket.send(JSON.stringify({ symbols: ['BTCUSDT'], klines: [] })))
    socket.addEventListener('message', settle(resolve))
    socket.addEventListener('error', settle(() => reject(new Error('websocket connection failed'))))
  })
}

function closeQuietly(socket) {
  try {
    socket?.close()
  } catch {
    // already closed
  }
}

export async function runNativeSmoke() {
  let socket = null
  try {
    const size = await checkWindowSize()
    await checkFullscreen(true)
    await checkFullscreen(false)
    const client = await networkModule('./serviceClient.js')
    const catalogSize = await checkCatalog(client)
    const candles = await checkCandles(client)
    const { createTickSocket } = await networkModule('./hostWebSocket.js')
    socket = createTickSocket()
    await firstSocketMessage(socket)
    closeQuietly(socket)
    if ((await invokeHostCommand('native_smoke_vault')) !== true) throw new Error('vault roundtrip failed')
    if ((await invokeHostCommand('native_smoke_close_confirm')) === true) window.__ombrixPendingMutations = 1
    const detail =
      `window=${size.width}x${size.height}; native fullscreen enter/exit passed; catalog=${catalogSize}; ` +
      `candles=${candles.join(',')}; websocket received; secure vault roundtrip passed`
    await invokeHostCommand('native_smoke_report', { success: true, detail })
  } catch (error) {
    closeQuietly(socket)
    const detail = String(error?.message ?? error).slice(0, 1000)
    await invokeHostCommand('native_smoke_report', { success: false, detail })
  }
}
