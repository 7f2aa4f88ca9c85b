import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest'
import { createApp, nextTick } from 'vue'

vi.mock('../../../ui/core/serviceClient.js', () => ({ serviceRequest: vi.fn() }))
vi.mock('../../../ui/core/host.js', () => ({ isDesktopHost: () => false }))
const { serviceRequest } = await import('../../../ui/core/serviceClient.js')
const { i18nPlugin } = await import('../../../ui/i18n/index.js')
const UpdateNotice = (await import('../../../ui/account/SettingsUpdateNotice.vue')).default

const origin = window.location.origin
const release = (version, url = `${origin}/downloads/desktop/Ombrix-View-${version}.exe`) => ({
  version,
  downloads: { windows: { url }, macos: { url: url.replace(/\.exe$/, '.dmg') } },
})

let app
let root
const settle = async () => {
  for (let i = 0; i < 6; i += 1) {
    await Promise.resolve()
    await nextTick()
  }
}
const banner = () => root.querySelector('[role=status]')

async function mount() {
  root = document.createElement('div')
  document.body.appendChild(root)
  app = createApp(UpdateNotice).use(i18nPlugin)
  app.mount(root)
  await settle()
}

beforeEach(() => {
  vi.useFakeTimers()
  localStorage.clear()
  serviceRequest.mockReset()
  Object.defineProperty(navigator, 'userAgent', { value: 'Mozilla/5.0 (Windows NT 10.0)', configurable: true })
})
afterEach(() => {
  app?.unmount()
  root?.remove()
  document.body.innerHTML = ''
  vi.useRealTimers()
})

describe('update banner', () => {
  test('a newer release shows the version and the accepted installer link, with a 10 s time-out', async () => {
    serviceRequest.mockResolvedValue(release('1.4.11'))
    await mount()
    expect(serviceRequest).toHaveBeenCalledWith('/desktop/release', { timeout: 10_000 })
    expect(banner().getAttribute('aria-label')).toBe('更新提醒')
    expect(banner().textContent).toContain('Ombrix View 1.4.11')
    expect(banner().querySelector('a').getAttribute('href')).toBe(`${origin}/downloads/desktop/Ombrix-View-1.4.11.exe`)
  })

  test.each([
    ['the same version', release('1.4.10')],
    ['an older version', release('1.4.9')],
    ['a query string on the link', release('1.5.0', `${origin}/downloads/desktop/a.exe?x=1`)],
    ['another origin', release('1.5.0', 'https://elsewhere.example/downloads/desktop/a.exe')],
    ['a non-installer path', release('1.5.0', `${origin}/downloads/desktop/a.zip`)],
  ])('nothing shows for %s', async (_, answer) => {
    serviceRequest.mockResolvedValue(answer)
    await mount()
    expect(banner()).toBeNull()
  })

  test('a failed check shows nothing and the 15-minute check shows the offer later', async () => {
    serviceRequest.mockRejectedValueOnce(new Error('offline')).mockResolvedValue(release('1.5.0'))
    await mount()
    expect(banner()).toBeNull()
    await vi.advanceTimersByTimeAsync(900_000)
    await settle()
    expect(banner()).not.toBeNull()
    expect(serviceRequest).toHaveBeenCalledTimes(2)
  })

  test('"later" hides 1.4.11 until 1.4.12 is offered', async () => {
    serviceRequest.mockResolvedValue(release('1.4.11'))
    await mount()
    banner().querySelector('button[aria-label="稍后提醒"]').click()
    await settle()
    expect(banner()).toBeNull()
    expect(localStorage.getItem('ombrix-desktop-update-dismissed')).toBe('1.4.11')
    app.unmount()
    root.remove()
    await mount()
    expect(banner()).toBeNull()
    serviceRequest.mockResolvedValue(release('1.4.12'))
    await vi.advanceTimersByTimeAsync(900_000)
    await settle()
    expect(banner().textContent).toContain('1.4.12')
  })

  test('a locked sheet hides the banner until it closes', async () => {
    serviceRequest.mockResolvedValue(release('1.5.0'))
    await mount()
    const sheet = document.createElement('div')
    document.body.appendChild(sheet)
    sheet.setAttribute('data-update-lock', 'true')
    await settle()
    expect(banner()).toBeNull()
    sheet.setAttribute('data-update-lock', 'false')
    await settle()
    expect(banner()).not.toBeNull()
  })
})
