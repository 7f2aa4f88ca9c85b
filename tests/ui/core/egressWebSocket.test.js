// The socket binding: routing of host events to connections, and messages that arrive early.
import { beforeEach, describe, expect, it, vi } from 'vitest'

const host = vi.hoisted(() => ({ listeners: new Map(), calls: [], connect: null }))

vi.mock('../../../ui/core/hostBridge.js', () => ({
  callHost: vi.fn(async (op, args) => {
    host.calls.push([op, args])
    if (op === 'ws.connect') return host.connect(args)
    return null
  }),
  onHostEvent: vi.fn((event, listener) => {
    host.listeners.set(event, listener)
    return () => host.listeners.delete(event)
  }),
}))

const { egressConnect } = await import('../../../ui/core/egressWebSocket.js')
const emit = (payload) => host.listeners.get('ws.message')(payload)
const flush = () => new Promise((resolve) => setImmediate(resolve))

beforeEach(() => {
  host.calls = []
  host.connect = async () => ({ id: 1 })
})

describe('egressConnect', () => {
  it('asks the host with the URL and the extra headers', async () => {
    host.connect = async () => ({ id: 11 })
    await egressConnect('wss://svc.example/api/v1/ws/ticks', { Origin: 'https://svc.example' })
    expect(host.calls[0]).toEqual(['ws.connect', { url: 'wss://svc.example/api/v1/ws/ticks', headers: [['Origin', 'https://svc.example']] }])
  })

  it('routes messages to their connection in order', async () => {
    host.connect = async () => ({ id: 21 })
    const connection = await egressConnect('wss://x/api/v1/ws/ticks')
    const seen = []
    connection.addListener((message) => seen.push(message.data))
    emit({ id: 21, type: 'Text', data: 'a' })
    emit({ id: 99, type: 'Text', data: 'other connection' })
    emit({ id: 21, type: 'Text', data: 'b' })
    expect(seen).toEqual(['a', 'b'])
  })

  it('keeps messages that arrive before the connect answer is handled', async () => {
    host.connect = async () => {
      emit({ id: 31, type: 'Text', data: 'early' })
      return { id: 31 }
    }
    const connection = await egressConnect('wss://x/api/v1/ws/ticks')
    const seen = []
    connection.addListener((message) => seen.push(message.data))
    emit({ id: 31, type: 'Text', data: 'later' })
    await flush()
    expect(seen).toEqual(['early', 'later'])
  })

  it('sends text records and disconnects once listeners are gone', async () => {
    host.connect = async () => ({ id: 41 })
    const connection = await egressConnect('wss://x/api/v1/ws/ticks')
    const seen = []
    connection.addListener((message) => seen.push(message))
    await connection.send('{"type":"ping"}')
    await connection.disconnect()
    emit({ id: 41, type: 'Text', data: 'after disconnect' })
    expect(host.calls.slice(1)).toEqual([
      ['ws.send', { id: 41, message: { type: 'Text', data: '{"type":"ping"}' } }],
      ['ws.disconnect', { id: 41 }],
    ])
    expect(seen).toEqual([])
  })
})
