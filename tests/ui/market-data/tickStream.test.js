import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { FakeTickSocket } from './tickStreamFakeSocket.js'

const sockets = vi.hoisted(() => ({ list: [], failNext: 0 }))

vi.mock('../../../ui/core/hostWebSocket.js', () => ({
  createTickSocket: () => {
    if (sockets.failNext > 0) {
      sockets.failNext -= 1
      throw new Error('no socket')
    }
    const socket = new FakeTickSocket()
    sockets.list.push(socket)
    return socket
  },
}))

// Service clock in seconds at the moment of the first pong.
const SERVICE_T0 = 1_800_000_000

let stream
let quoteStatus

async function freshModules() {
  vi.resetModules()
  stream = await import('../../../ui/market-data/tickStream.js')
  ;({ quoteStatus } = await import('../../../ui/market-data/quoteStatus.js'))
}

function currentSocket() {
  return sockets.list.at(-1)
}

// Starts the stream, opens the socket and answers its ping after `roundTripMs`.
function goLive({ roundTripMs = 40 } = {}) {
  stream.startTickStream()
  const socket = currentSocket()
  socket.open()
  answerLastPing(socket, roundTripMs)
  return socket
}

function answerLastPing(socket, roundTripMs = 40, serverSeconds = SERVICE_T0) {
  const ping = socket.pings().at(-1)
  vi.advanceTimersByTime(roundTripMs)
  socket.receive({ pong: true, server_time: serverSeconds, client_mono: ping.client_mono })
}

// Service time (s) now, as the stream estimates it.
function serviceSeconds() {
  return stream.serverNow() / 1000
}

function ticker(symbol, fields = {}) {
  const ts = serviceSeconds()
  return { symbol, price: 100, changePct: 1, event_ms: Math.round(ts * 1000), ts, ...fields }
}

function kline(symbol, interval, fields = {}) {
  const ts = serviceSeconds()
  return {
    type: 'kline', symbol, interval, time: 1_799_999_940, open: 99, high: 101, low: 98, close: 100,
    volume: 5, closed: false, event_ms: Math.round(ts * 1000), ts, ...fields,
  }
}

beforeEach(async () => {
  vi.useFakeTimers()
  sockets.list.length = 0
  sockets.failNext = 0
  Object.defineProperty(document, 'visibilityState', { value: 'visible', configurable: true })
  await freshModules()
})

afterEach(() => {
  vi.useRealTimers()
  vi.restoreAllMocks()
})

describe('subscriptions', () => {
  it('sends the union of all consumers once open, sharing symbols between consumers', () => {
    stream.subscribeSymbols(['BTCUSDT', 'ETHUSDT'], 'home', true)
    stream.subscribeSymbols(['ETHUSDT', 'SOLUSDT'], 'chart')
    stream.setKlineSubscription('ETHUSDT', '1h')
    stream.startTickStream()
    const socket = currentSocket()
    expect(socket.sent).toEqual([])
    socket.open()
    expect(socket.sent[0]).toEqual({ symbols: ['BTCUSDT', 'ETHUSDT', 'SOLUSDT'], klines: [{ symbol: 'ETHUSDT', interval: '1h' }] })
    expect(socket.sent[1]).toMatchObject({ ping: 1 })

    stream.unsubscribeSymbols(['ETHUSDT'], 'home')
    expect(socket.lastSubscription().symbols).toEqual(['BTCUSDT', 'ETHUSDT', 'SOLUSDT'])
    stream.unsubscribeSymbols(['ETHUSDT', 'SOLUSDT'], 'chart')
    expect(socket.lastSubscription().symbols).toEqual(['BTCUSDT'])
  })

  it('replacing a set with the same symbols sends nothing; one fewer sends the new set', () => {
    const socket = goLive()
    stream.subscribeSymbols(['BTCUSDT', 'ETHUSDT'], 'home', true)
    const count = socket.subscriptions().length
    stream.subscribeSymbols(['ETHUSDT', 'BTCUSDT'], 'home', true)
    stream.subscribeSymbols(['BTCUSDT'], 'home')
    expect(socket.subscriptions()).toHaveLength(count)
    stream.subscribeSymbols(['BTCUSDT'], 'home', true)
    expect(socket.subscriptions()).toHaveLength(count + 1)
    expect(socket.lastSubscription().symbols).toEqual(['BTCUSDT'])
  })

  it('takes a single symbol as well as a list, and drops a consumer whose set became empty', () => {
    const socket = goLive()
    stream.subscribeSymbols('BTCUSDT', 'desktop-home-overview')
    expect(socket.lastSubscription().symbols).toEqual(['BTCUSDT'])
    stream.unsubscribeSymbols('BTCUSDT', 'desktop-home-overview')
    expect(socket.lastSubscription().symbols).toEqual([])
    const count = socket.subscriptions().length
    stream.unsubscribeSymbols('BTCUSDT', 'desktop-home-overview')
    expect(socket.subscriptions()).toHaveLength(count)
  })

  it('caps the symbols at 300 and drops names that break the symbol rule', () => {
    const socket = goLive()
    const many = Array.from({ length: 320 }, (_, i) => `C${i}USDT`)
    stream.subscribeSymbols([...many, 'btcusdt', '../x'], 'home', true)
    const sent = socket.lastSubscription().symbols
    expect(sent).toHaveLength(300)
    expect(sent).toEqual(many.slice(0, 300))
  })

  it('unsubscribing an unknown consumer sends nothing; kline changes send only when the pair changes', () => {
    const socket = goLive()
    const count = socket.subscriptions().length
    stream.unsubscribeSymbols(['BTCUSDT'], 'nobody')
    stream.setKlineSubscription('BTCUSDT', '1m', false)
    expect(socket.subscriptions()).toHaveLength(count)
    stream.setKlineSubscription('BTCUSDT', '1m')
    stream.setKlineSubscription('BTCUSDT', '1m')
    expect(socket.subscriptions()).toHaveLength(count + 1)
    const token = Symbol('search')
    stream.setKlineSubscription('BTCUSDT', '1m', true, token)
    expect(socket.lastSubscription().klines).toEqual([{ symbol: 'BTCUSDT', interval: '1m' }])
    stream.setKlineSubscription('BTCUSDT', '1m', false)
    stream.setKlineSubscription('BTCUSDT', '1m', false, token)
    expect(socket.lastSubscription().klines).toEqual([])
  })
})

describe('service clock', () => {
  it('takes the pong time plus half the round trip and advances with the monotonic clock', () => {
    goLive({ roundTripMs: 200 })
    expect(stream.serverNow()).toBe(SERVICE_T0 * 1000 + 100)
    vi.advanceTimersByTime(1500)
    expect(stream.serverNow()).toBe(SERVICE_T0 * 1000 + 1600)
  })

  it.each([
    ['client_mono in the future of the receiver', (ping) => ({ pong: 1, server_time: SERVICE_T0, client_mono: ping.client_mono + 5000 })],
    ['more than 10 s between ping and pong', (ping) => ({ pong: 1, server_time: SERVICE_T0, client_mono: ping.client_mono - 10_001 })],
    ['server_time not a number', (ping) => ({ pong: 1, server_time: 'now', client_mono: ping.client_mono })],
    ['client_mono missing', () => ({ pong: 1, server_time: SERVICE_T0 })],
  ])('rejects a pong with %s, and accepts no update without an estimate', (_, makePong) => {
    stream.startTickStream()
    const socket = currentSocket()
    socket.open()
    vi.advanceTimersByTime(20)
    socket.receive(makePong(socket.pings().at(-1)))
    expect(stream.serverNow()).toBeNull()
    socket.receive([{ symbol: 'BTCUSDT', price: 1, changePct: 0, event_ms: SERVICE_T0 * 1000, ts: SERVICE_T0 }])
    expect(stream.liveQuotes.value).toEqual({})
  })

  it.each([
    [-10, true],
    [-10.001, false],
    [2, true],
    [2.001, false],
  ])('an item whose ts is %s s from service time is accepted: %s', (offset, accepted) => {
    const socket = goLive()
    socket.receive([ticker('BTCUSDT', { ts: serviceSeconds() + offset })])
    expect(Boolean(stream.liveQuotes.value.BTCUSDT)).toBe(accepted)
  })
})

describe('ticker items', () => {
  it('stamps a live quote and reads it as fresh for 4 s', () => {
    const socket = goLive()
    socket.receive([ticker('BTCUSDT', { price: 64000, changePct: 2.5, quoteVolume: 9 })])
    const quote = stream.liveQuotes.value.BTCUSDT
    expect(quote).toMatchObject({ price: 64000, changePct: 2.5, quoteVolume: 9, status: 'ready', age_seconds: 0, source: 'live_market_stream' })
    expect(quote.data_at).toBe(new Date(quote.ts * 1000).toISOString())
    expect(quoteStatus(quote)).toBe('ready')
    expect(stream.isLiveFresh('BTCUSDT')).toBe(true)
    expect(stream.isLiveFresh()).toBe(true)
    expect(stream.isLiveFresh('ETHUSDT')).toBe(false)
    vi.advanceTimersByTime(3999)
    expect(stream.isLiveFresh('BTCUSDT')).toBe(true)
    vi.advanceTimersByTime(1)
    expect(stream.isLiveFresh('BTCUSDT')).toBe(false)
  })

  it('accepts an equal event_ms; an older one only corrects open24h and the change, without restamping', () => {
    const socket = goLive()
    const first = ticker('BTCUSDT', { price: 110, changePct: 10, open24h: 100 })
    socket.receive([first])
    socket.receive([{ ...first, price: 120, changePct: 20 }])
    expect(stream.liveQuotes.value.BTCUSDT.price).toBe(120)
    const stamped = stream.liveQuotes.value.BTCUSDT._quote_received

    vi.advanceTimersByTime(500)
    socket.receive([{ ...first, event_ms: first.event_ms - 1, price: 90, changePct: -5, open24h: 80 }])
    const corrected = stream.liveQuotes.value.BTCUSDT
    expect(corrected).toMatchObject({ price: 120, open24h: 80, event_ms: first.event_ms })
    expect(corrected.changePct).toBeCloseTo(50)
    expect(corrected._quote_received).toBe(stamped)

    socket.receive([{ ...first, event_ms: first.event_ms - 2, price: 90, open24h: 0 }])
    expect(stream.liveQuotes.value.BTCUSDT).toBe(corrected)
  })

  it.each([
    ['zero price', { price: 0 }],
    ['price as text', { price: '100' }],
    ['change not finite', { changePct: Number.NaN }],
    ['no event_ms', { event_ms: undefined }],
    ['no symbol', { symbol: '' }],
  ])('skips an item with %s but keeps the rest of the batch', (_, fields) => {
    const socket = goLive()
    socket.receive([ticker('ETHUSDT', fields), ticker('SOLUSDT')])
    expect(Object.keys(stream.liveQuotes.value)).toEqual(['SOLUSDT'])
  })

  it('replaces the table once per batch and keeps it when nothing changed', () => {
    const socket = goLive()
    const before = stream.liveQuotes.value
    socket.receive([ticker('BTCUSDT'), ticker('ETHUSDT')])
    const after = stream.liveQuotes.value
    expect(after).not.toBe(before)
    expect(before).toEqual({})
    socket.receive([ticker('BTCUSDT', { price: -1 })])
    expect(stream.liveQuotes.value).toBe(after)
    socket.receive([])
    socket.receive({ hello: 1 })
    expect(stream.liveQuotes.value).toBe(after)
  })

  it('logs and drops a frame that is not JSON', () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    const socket = goLive()
    socket.receive('[{"symbol":')
    expect(warn).toHaveBeenCalledWith('[live] decode failed', expect.any(String))
    expect(stream.liveQuotes.value).toEqual({})
  })
})

describe('kline items', () => {
  function series(key = 'BTCUSDT:1m') {
    return stream.liveKlines.value[key]
  }

  it('drops an item with the same time and event_ms, and accepts a later event_ms', () => {
    const socket = goLive()
    const first = kline('BTCUSDT', '1m', { close: 100 })
    socket.receive([first])
    const held = stream.liveKlines.value
    socket.receive([{ ...first, close: 105 }])
    expect(stream.liveKlines.value).toBe(held)
    socket.receive([{ ...first, close: 106, event_ms: first.event_ms + 1 }])
    expect(series()[first.time].close).toBe(106)
    expect(stream.isKlineLive('BTCUSDT', '1m')).toBe(true)
    expect(stream.isKlineLive('BTCUSDT', '5m')).toBe(false)
  })

  it('never replaces a final candle with a non-final one of the same time', () => {
    const socket = goLive()
    const final = kline('BTCUSDT', '1m', { closed: true, close: 100 })
    socket.receive([final])
    socket.receive([{ ...final, closed: false, close: 90, event_ms: final.event_ms + 5 }])
    expect(series()[final.time]).toMatchObject({ closed: true, close: 100 })
    socket.receive([{ ...final, closed: true, close: 101, event_ms: final.event_ms + 6 }])
    expect(series()[final.time].close).toBe(101)
  })

  it('keeps the 3 newest times and drops a candle more than two intervals older than the newest', () => {
    const socket = goLive()
    // Four candles up to the current one: none opens later than the service's next minute.
    const base = kline('BTCUSDT', '1m', { time: 1_799_999_820 })
    socket.receive([0, 60, 120, 180].map((offset) => ({ ...base, time: base.time + offset })))
    expect(Object.keys(series()).map(Number)).toEqual([base.time + 60, base.time + 120, base.time + 180])
    socket.receive([{ ...base, time: base.time + 59, event_ms: base.event_ms + 1 }])
    expect(series()[base.time + 59]).toBeUndefined()
    socket.receive([{ ...base, time: base.time + 60, event_ms: base.event_ms + 1, close: 77 }])
    expect(series()[base.time + 60].close).toBe(77)
  })

  it.each([
    ['a zero close', { close: 0 }],
    ['a negative volume', { volume: -1 }],
    ['no time', { time: undefined }],
  ])('skips a candle with %s', (_, fields) => {
    const socket = goLive()
    socket.receive([kline('BTCUSDT', '1m', fields)])
    expect(series()).toBeUndefined()
  })

  it('moves an existing quote to the candle close but never creates a quote', () => {
    const socket = goLive()
    socket.receive([kline('ETHUSDT', '1m')])
    expect(stream.liveQuotes.value.ETHUSDT).toBeUndefined()
    expect(stream.isLiveFresh('ETHUSDT')).toBe(false)

    const quote = ticker('BTCUSDT', { price: 100, changePct: 0, open24h: 80 })
    socket.receive([quote])
    vi.advanceTimersByTime(100)
    socket.receive([kline('BTCUSDT', '1m', { close: 120, event_ms: quote.event_ms + 50 })])
    expect(stream.liveQuotes.value.BTCUSDT).toMatchObject({ price: 120, status: 'ready', age_seconds: 0, event_ms: quote.event_ms + 50 })
    expect(stream.liveQuotes.value.BTCUSDT.changePct).toBeCloseTo(50)

    socket.receive([kline('BTCUSDT', '5m', { close: 10, event_ms: quote.event_ms })])
    expect(stream.liveQuotes.value.BTCUSDT.price).toBe(120)
  })
})

describe('connection lifecycle', () => {
  it('reconnects after 1,000 ms growing by 1.5 to 15,000 ms, and resets after an open', () => {
    stream.startTickStream()
    const delays = []
    for (let attempt = 0; attempt < 9; attempt += 1) {
      const count = sockets.list.length
      currentSocket().drop()
      let waited = 0
      while (sockets.list.length === count) {
        vi.advanceTimersByTime(1)
        waited += 1
      }
      delays.push(waited)
    }
    const expected = [1000, 1500, 2250, 3375, 5062.5, 7593.75, 11390.625, 15000, 15000]
    delays.forEach((delay, i) => expect(Math.abs(delay - expected[i])).toBeLessThanOrEqual(1))

    currentSocket().open()
    currentSocket().drop()
    vi.advanceTimersByTime(999)
    const count = sockets.list.length
    vi.advanceTimersByTime(1)
    expect(sockets.list.length).toBe(count + 1)
  })

  it('retries when the socket cannot be created, and start does nothing while a reconnect is pending', () => {
    sockets.failNext = 1
    vi.spyOn(console, 'warn').mockImplementation(() => {})
    stream.startTickStream()
    expect(sockets.list).toHaveLength(0)
    stream.startTickStream()
    expect(sockets.list).toHaveLength(0)
    vi.advanceTimersByTime(1000)
    expect(sockets.list).toHaveLength(1)
    stream.startTickStream()
    expect(sockets.list).toHaveLength(1)
  })

  it('pings every 25 s while open and ignores an abandoned socket', () => {
    const socket = goLive()
    expect(socket.pings()).toHaveLength(1)
    vi.advanceTimersByTime(25_000)
    expect(socket.pings()).toHaveLength(2)

    socket.drop()
    expect(socket.closed).toBe(true)
    expect(socket.onmessage).toBeNull()
    vi.advanceTimersByTime(1000)
    const next = currentSocket()
    expect(next).not.toBe(socket)
    socket.readyState = 1
    socket.onmessage = null
    vi.advanceTimersByTime(25_000)
    expect(socket.pings()).toHaveLength(2)
    expect(stream.isLiveFresh()).toBe(false)
  })

  it('re-sends registrations and needs a new pong after a reconnect', () => {
    stream.subscribeSymbols(['BTCUSDT'], 'home', true)
    const first = goLive()
    first.receive([ticker('BTCUSDT')])
    first.drop()
    expect(stream.isLiveFresh('BTCUSDT')).toBe(false)
    vi.advanceTimersByTime(1000)
    const second = currentSocket()
    second.open()
    expect(second.sent[0].symbols).toEqual(['BTCUSDT'])
    expect(stream.serverNow()).toBeNull()
    expect(stream.liveQuotes.value.BTCUSDT.price).toBe(100)
  })
})

describe('page visibility', () => {
  function setVisibility(state) {
    Object.defineProperty(document, 'visibilityState', { value: state, configurable: true })
    document.dispatchEvent(new Event('visibilitychange'))
  }

  it('reads held prices as cached until the first accepted update, which needs a pong first', () => {
    stream.subscribeSymbols(['BTCUSDT'], 'home', true)
    const socket = goLive()
    socket.receive([ticker('BTCUSDT')])
    expect(quoteStatus(stream.liveQuotes.value.BTCUSDT)).toBe('ready')

    setVisibility('hidden')
    expect(stream.isLiveFresh('BTCUSDT')).toBe(false)
    expect(quoteStatus(stream.liveQuotes.value.BTCUSDT)).toBe('cached')
    const sentWhileHidden = socket.sent.length

    vi.advanceTimersByTime(1000)
    setVisibility('visible')
    expect(socket.sent.slice(sentWhileHidden).map((m) => (m.ping ? 'ping' : 'subscription'))).toEqual(['ping', 'subscription'])
    expect(stream.serverNow()).toBeNull()

    const blind = { symbol: 'BTCUSDT', price: 200, changePct: 0, event_ms: (SERVICE_T0 + 1) * 1000 + 1, ts: SERVICE_T0 + 1 }
    socket.receive([blind])
    expect(quoteStatus(stream.liveQuotes.value.BTCUSDT)).toBe('cached')
    expect(stream.isLiveFresh('BTCUSDT')).toBe(false)

    answerLastPing(socket, 30, SERVICE_T0 + 1)
    socket.receive([blind])
    expect(stream.liveQuotes.value.BTCUSDT.price).toBe(200)
    expect(quoteStatus(stream.liveQuotes.value.BTCUSDT)).toBe('ready')
    expect(stream.isLiveFresh('BTCUSDT')).toBe(true)
  })
})
