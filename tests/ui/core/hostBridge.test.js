import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { installFakeHost } from './hostFakeBridge.js'

let host

async function freshBridge() {
  vi.resetModules()
  return import('../../../ui/core/hostBridge.js')
}

afterEach(() => host?.remove())

describe('host bridge outside the host', () => {
  it('reports no host and rejects calls', async () => {
    const bridge = await freshBridge()
    expect(bridge.hostBridgeAvailable()).toBe(false)
    await expect(bridge.callHost('window.inner_size')).rejects.toThrow('桌面宿主不可用')
  })
})

describe('host bridge inside the host', () => {
  beforeEach(() => {
    host = installFakeHost({
      'window.inner_size': () => ({ width: 1280, height: 800 }),
      'command.session_read': () => null,
      'command.session_write': () => {
        throw new Error('登录凭证格式无效')
      },
    })
  })

  it('answers each call with its own value, including null', async () => {
    const bridge = await freshBridge()
    expect(bridge.hostBridgeAvailable()).toBe(true)
    const [size, token] = await Promise.all([
      bridge.callHost('window.inner_size'),
      bridge.callHost('command.session_read'),
    ])
    expect(size).toEqual({ width: 1280, height: 800 })
    expect(token).toBeNull()
    expect(host.calls).toEqual([
      { op: 'window.inner_size', args: {} },
      { op: 'command.session_read', args: {} },
    ])
  })

  it('rejects with the host error text', async () => {
    const bridge = await freshBridge()
    await expect(bridge.callHost('command.session_write', { token: '' })).rejects.toThrow('登录凭证格式无效')
    await expect(bridge.callHost('no.such.op')).rejects.toThrow('宿主不支持此操作')
  })

  it('keeps replies apart between two copies of the module in one page', async () => {
    const first = await freshBridge()
    const second = await freshBridge()
    const [a, b] = await Promise.all([first.callHost('window.inner_size'), second.callHost('command.session_read')])
    expect(a).toEqual({ width: 1280, height: 800 })
    expect(b).toBeNull()
  })

  it('delivers host events to listeners until they leave', async () => {
    const bridge = await freshBridge()
    const seen = []
    const stop = bridge.onHostEvent('window.resized', (size) => seen.push(size))
    host.emit('window.resized', { width: 960, height: 600 })
    stop()
    host.emit('window.resized', { width: 1000, height: 700 })
    expect(seen).toEqual([{ width: 960, height: 600 }])
  })
})
