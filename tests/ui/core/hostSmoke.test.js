// The build self-check's sequence and its report, with a stand-in host, service client and socket.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { installFakeHost } from './hostFakeBridge.js'

const service = vi.hoisted(() => ({ answers: {}, failures: {} }))
const sockets = vi.hoisted(() => ({ behaviour: 'message', sent: [], closed: 0 }))

vi.mock('../../../ui/core/serviceClient.js', () => ({
  withDeadline: (run) => run(new AbortController().signal),
  serviceRequest: async (path) => {
    const route = path.split('?')[0]
    if (service.failures[route]) throw Object.assign(new Error('服务暂不可用'), { status: service.failures[route] })
    return service.answers[path] ?? service.answers[route]
  },
}))

vi.mock('../../../ui/core/hostWebSocket.js', () => ({
  createTickSocket: () => {
    const listeners = {}
    const socket = {
      addEventListener: (type, listener) => {
        listeners[type] = listener
      },
      send: (text) => sockets.sent.push(text),
      close: () => {
        sockets.closed += 1
      },
    }
    setTimeout(() => {
      listeners.open?.()
      if (sockets.behaviour === 'message') listeners.message?.({ data: '{"type":"pong"}' })
      if (sockets.behaviour === 'error') listeners.error?.(new Event('error'))
    }, 0)
    return socket
  },
}))

const candles = (count, close = 100) => Array.from({ length: count }, (_, i) => ({ time: i * 60, close }))
let host
let reports

function smokeHost({
  size = { width: 1280, height: 680 },
  fullscreenSettles = true,
  closeConfirm = false,
  vaultReadsBack = true,
} = {}) {
  let fullscreen = false
  reports = []
  return installFakeHost({
    'window.current_monitor': () => ({ work_area: { x: 0, y: 0, width: 1366, height: 728 }, scale_factor: 1 }),
    'window.inner_size': () => size,
    'window.set_fullscreen': (args) => {
      if (fullscreenSettles) fullscreen = args.fullscreen
    },
    'window.is_fullscreen': () => fullscreen,
    'command.native_smoke_vault': () => vaultReadsBack,
    'command.native_smoke_close_confirm': () => closeConfirm,
    'command.native_smoke_report': (args) => {
      reports.push(args)
    },
  })
}

async function runSmoke() {
  vi.resetModules()
  const { runNativeSmoke } = await import('../../../ui/core/host.js')
  await runNativeSmoke()
  expect(reports).toHaveLength(1)
  return reports[0]
}

beforeEach(() => {
  service.answers = {
    '/symbols': { items: [{ symbol: 'BTCUSDT' }, { symbol: 'ETHUSDT' }] },
    '/klines?symbol=BTCUSDT&interval=15m&limit=500': candles(500),
    '/klines?symbol=ETHUSDT&interval=1m&limit=500': candles(60),
  }
  service.failures = {}
  sockets.behaviour = 'message'
  sockets.sent = []
  sockets.closed = 0
})

afterEach(() => {
  host?.remove()
  delete window.__ombrixPendingMutations
})

describe('runNativeSmoke', () => {
  it('reports every step on success', async () => {
    host = smokeHost()
    const report = await runSmoke()
    expect(report.success).toBe(true)
    expect(report.detail).toMatch(
      /^window=1280x680; native fullscreen enter\/exit passed; catalog=2; candles=BTCUSDT\/15m=\d+ms\/500rows,ETHUSDT\/1m=\d+ms\/60rows; websocket received; secure vault roundtrip passed$/,
    )
    expect(sockets.sent).toEqual(['{"symbols":["BTCUSDT"],"klines":[]}'])
    expect(sockets.closed).toBe(1)
    expect(window.__ombrixPendingMutations).toBeUndefined()
  })

  it('marks a pending write for the exit-confirmation step', async () => {
    host = smokeHost({ closeConfirm: true })
    expect((await runSmoke()).success).toBe(true)
    expect(window.__ombrixPendingMutations).toBe(1)
  })

  it('fails on a window that does not follow the work area', async () => {
    host = smokeHost({ size: { width: 1280, height: 800 } })
    const report = await runSmoke()
    expect(report).toEqual({
      success: false,
      detail: 'window sizing mismatch {"actual":{"width":1280,"height":800},"expected":{"width":1280,"height":680}}',
    })
  })

  it('fails when fullscreen never settles', async () => {
    host = smokeHost({ fullscreenSettles: false })
    expect((await runSmoke()).detail).toBe('native fullscreen state did not settle: true')
  })

  it.each([
    ['catalog status', () => (service.failures['/symbols'] = 503), 'catalog HTTP 503'],
    ['empty catalog', () => (service.answers['/symbols'] = { items: [] }), 'empty catalog'],
    ['candle status', () => (service.failures['/klines'] = 500), 'candles HTTP 500'],
    ['short candles', () => (service.answers['/klines?symbol=ETHUSDT&interval=1m&limit=500'] = candles(59)), 'invalid native candle body'],
    ['bad close', () => (service.answers['/klines?symbol=BTCUSDT&interval=15m&limit=500'] = candles(80, 0)), 'invalid native candle body'],
    ['socket error', () => (sockets.behaviour = 'error'), 'websocket connection failed'],
  ])('reports the failing step: %s', async (_, breakIt, detail) => {
    host = smokeHost()
    breakIt()
    const report = await runSmoke()
    expect(report).toEqual({ success: false, detail })
  })

  it('fails when the vault probe does not read back', async () => {
    host = smokeHost({ vaultReadsBack: false })
    expect(await runSmoke()).toEqual({ success: false, detail: 'vault roundtrip failed' })
  })
})
