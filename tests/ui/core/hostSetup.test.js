// The interface side of the host with a stand-in bridge: window set-up, close requests, fullscreen
// and external links.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { installFakeHost } from './hostFakeBridge.js'

let host
let hostModule
const disposers = []

async function setUpWindow() {
  const dispose = await hostModule.desktopWindowSetup()
  disposers.push(dispose)
  return dispose
}

function windowHost(overrides = {}) {
  const state = { fullscreen: false, guarded: false }
  return installFakeHost({
    'window.current_monitor': () => ({ work_area: { x: 0, y: 0, width: 1366, height: 728 }, scale_factor: 1 }),
    'window.set_size': () => null,
    'window.center': () => null,
    'window.destroy': () => null,
    'window.guard_close': ({ enabled }) => {
      state.guarded = enabled
    },
    'window.set_fullscreen': ({ fullscreen }) => {
      state.fullscreen = fullscreen
    },
    'window.is_fullscreen': () => state.fullscreen,
    'command.confirm_exit': () => false,
    'command.open_external': () => null,
    ...overrides,
  })
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0))
const ops = () => host.calls.map((call) => call.op)

beforeEach(async () => {
  vi.resetModules()
  hostModule = await import('../../../ui/core/host.js')
})

afterEach(() => {
  for (const dispose of disposers.splice(0)) dispose()
  host?.remove()
  host = null
  delete window.__ombrixPendingMutations
  document.body.innerHTML = ''
})

describe('desktopWindowSetup', () => {
  it('does nothing in a browser', async () => {
    const dispose = await setUpWindow()
    expect(typeof dispose).toBe('function')
  })

  it('fits the window to the work area, centres it and guards close requests', async () => {
    host = windowHost()
    const dispose = await setUpWindow()
    expect(host.calls.slice(0, 4)).toEqual([
      { op: 'window.current_monitor', args: {} },
      { op: 'window.set_size', args: { width: 1280, height: 680 } },
      { op: 'window.center', args: {} },
      { op: 'window.guard_close', args: { enabled: true } },
    ])
    host.emit('window.close_requested', {})
    await settle()
    expect(ops()).toContain('window.destroy')
    expect(ops()).not.toContain('command.confirm_exit')
    dispose()
    await settle()
    expect(host.calls.at(-1)).toEqual({ op: 'window.guard_close', args: { enabled: false } })
  })

  it('asks before closing while a write is pending, and keeps the window on no', async () => {
    host = windowHost()
    await setUpWindow()
    window.__ombrixPendingMutations = 1
    host.emit('window.close_requested', {})
    await settle()
    await settle()
    expect(ops()).toContain('command.confirm_exit')
    expect(ops()).not.toContain('window.destroy')
  })

  it('keeps the configured size without monitor information', async () => {
    host = windowHost({ 'window.current_monitor': () => null })
    await setUpWindow()
    expect(ops()).not.toContain('window.set_size')
    expect(ops()).not.toContain('window.center')
    expect(ops()).toContain('window.guard_close')
  })

  it('logs a sizing failure and still guards close requests', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    host = windowHost({
      'window.current_monitor': () => {
        throw new Error('no monitor')
      },
    })
    await setUpWindow()
    expect(warn).toHaveBeenCalledWith('Window sizing unavailable', 'no monitor')
    expect(ops()).toContain('window.guard_close')
    warn.mockRestore()
  })
})

describe('fullscreen', () => {
  it('switches the native window and reports leaving fullscreen on resize', async () => {
    host = windowHost()
    const left = vi.fn()
    const stop = await hostModule.watchFullscreenExit(left)
    await hostModule.setFullscreen(true)
    host.emit('window.resized', { width: 1920, height: 1080 })
    await settle()
    await settle()
    expect(left).not.toHaveBeenCalled()
    await hostModule.setFullscreen(false)
    host.emit('window.resized', { width: 1280, height: 800 })
    await settle()
    await settle()
    expect(left).toHaveBeenCalledTimes(1)
    stop()
  })
})

describe('openExternal', () => {
  it.each([
    ['http://example.com/', '只支持 HTTPS 链接'],
    ['mailto:a@example.com', '只支持 HTTPS 链接'],
    ['https://user:pw@example.com/', '只支持 HTTPS 链接'],
  ])('refuses %s', async (url, message) => {
    await expect(hostModule.openExternal(url)).rejects.toThrow(message)
  })

  it('fails on text that is not a URL with the parser error', async () => {
    await expect(hostModule.openExternal('not a url')).rejects.toThrow(TypeError)
  })

  it('opens a new browsing context without opener in a browser', async () => {
    const open = vi.spyOn(window, 'open').mockImplementation(() => null)
    await hostModule.openExternal('https://Example.com/a b')
    expect(open).toHaveBeenCalledWith('https://example.com/a%20b', '_blank', 'noopener,noreferrer')
    open.mockRestore()
  })

  it('hands the normalised URL to the host inside the host', async () => {
    host = windowHost()
    await hostModule.openExternal('https://Example.com/a b')
    expect(host.calls).toEqual([{ op: 'command.open_external', args: { url: 'https://example.com/a%20b' } }])
  })

  it('intercepts clicks on https links only', async () => {
    host = windowHost()
    const stop = hostModule.interceptExternalLinks(document)
    document.body.innerHTML =
      '<a id="out" href="HTTPS://news.example/item"><span id="inner">news</span></a><a id="in" href="#/market">market</a>'
    const outer = new MouseEvent('click', { bubbles: true, cancelable: true })
    document.getElementById('inner').dispatchEvent(outer)
    const inner = new MouseEvent('click', { bubbles: true, cancelable: true })
    document.getElementById('in').dispatchEvent(inner)
    await settle()
    expect(outer.defaultPrevented).toBe(true)
    expect(inner.defaultPrevented).toBe(false)
    expect(host.calls).toEqual([{ op: 'command.open_external', args: { url: 'https://news.example/item' } }])
    stop()
  })

  it('opens a link once however often interception was installed, and stops after the last release', async () => {
    host = windowHost()
    const stopBoot = hostModule.interceptExternalLinks(document)
    const stopSetup = hostModule.interceptExternalLinks(document)
    document.body.innerHTML = '<a id="out" href="https://news.example/item">news</a>'
    const click = () => document.getElementById('out').dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true }))
    click()
    await settle()
    expect(host.calls).toHaveLength(1)
    stopSetup()
    stopSetup()
    click()
    await settle()
    expect(host.calls).toHaveLength(2)
    stopBoot()
    const last = new MouseEvent('click', { bubbles: true, cancelable: true })
    document.getElementById('out').dispatchEvent(last)
    await settle()
    expect(last.defaultPrevented).toBe(false)
    expect(host.calls).toHaveLength(2)
  })
})

describe('sessionVault', () => {
  it('maps the vault onto the session commands', async () => {
    host = installFakeHost({
      'command.session_read': () => 'token-1',
      'command.session_write': () => null,
      'command.session_clear': () => null,
    })
    expect(await hostModule.sessionVault.getToken()).toEqual({ token: 'token-1' })
    await hostModule.sessionVault.setToken({ token: 'token-2' })
    await hostModule.sessionVault.clearToken()
    expect(host.calls).toEqual([
      { op: 'command.session_read', args: {} },
      { op: 'command.session_write', args: { token: 'token-2' } },
      { op: 'command.session_clear', args: {} },
    ])
  })
})
