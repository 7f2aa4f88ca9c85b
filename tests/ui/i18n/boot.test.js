import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { freshI18n, gate } from './freshI18n.js'

const LANGUAGE_KEY = 'ombrix-interface-language'
const THEME_KEY = 'ombrix-interface-theme'

// What the browser delivers when another window of the same origin writes local storage.
function otherWindowWrites(key, value) {
  if (value === null) localStorage.removeItem(key)
  else localStorage.setItem(key, value)
  window.dispatchEvent(new StorageEvent('storage', { key, newValue: value, storageArea: localStorage }))
}

function settled() {
  return new Promise((resolve) => setTimeout(resolve, 0))
}

beforeEach(() => {
  localStorage.clear()
  vi.stubGlobal('matchMedia', () => ({ matches: false, addEventListener() {} }))
})

afterEach(() => {
  vi.unstubAllGlobals()
  vi.restoreAllMocks()
})

describe('boot preparation', () => {
  it('has the stored language ready before the first frame', async () => {
    localStorage.setItem(LANGUAGE_KEY, 'en')
    localStorage.setItem(THEME_KEY, 'dark')
    const { i18n } = await freshI18n()
    await expect(i18n.prepareInterfaceLanguage()).resolves.toBe(true)
    expect(i18n.t('重试')).toBe('Retry')
    expect(document.documentElement.lang).toBe('en')
    expect(document.documentElement.getAttribute('data-theme')).toBe('dark')
  })

  it('loads nothing for Simplified Chinese', async () => {
    const { i18n, Converter } = await freshI18n()
    await expect(i18n.prepareInterfaceLanguage()).resolves.toBe(true)
    expect(document.documentElement.lang).toBe('zh-Hans')
    expect(Converter).not.toHaveBeenCalled()
  })

  it('a failed load at boot keeps the stored language and shows the source texts', async () => {
    localStorage.setItem(LANGUAGE_KEY, 'zh-Hant')
    vi.spyOn(console, 'warn').mockImplementation(() => {})
    const converterFactory = vi.fn(() => {
      throw new Error('chunk missing')
    })
    const { i18n } = await freshI18n({ converterFactory })
    await expect(i18n.prepareInterfaceLanguage()).resolves.toBe(false)
    expect(i18n.currentLanguage.value).toBe('zh-Hant')
    expect(localStorage.getItem(LANGUAGE_KEY)).toBe('zh-Hant')
    expect(i18n.t('重试')).toBe('重试')
  })

  it('runs once however often the shell calls it', async () => {
    localStorage.setItem(LANGUAGE_KEY, 'zh-Hant')
    const { i18n, Converter } = await freshI18n()
    const first = i18n.prepareInterfaceLanguage()
    expect(i18n.prepareInterfaceLanguage()).toBe(first)
    await first
    expect(Converter).toHaveBeenCalledTimes(1)
  })
})

describe('changes from another window', () => {
  it('a theme change applies at once, without writing back', async () => {
    const { i18n } = await freshI18n()
    await i18n.prepareInterfaceLanguage()
    const setItem = vi.spyOn(Storage.prototype, 'setItem')
    otherWindowWrites(THEME_KEY, 'dark')
    expect(i18n.currentTheme.value).toBe('dark')
    expect(document.documentElement.getAttribute('data-theme')).toBe('dark')
    expect(setItem).not.toHaveBeenCalled()
  })

  it('an invalid stored theme reads as the default', async () => {
    const { i18n } = await freshI18n()
    await i18n.prepareInterfaceLanguage()
    i18n.setTheme('dark')
    otherWindowWrites(THEME_KEY, 'neon')
    expect(i18n.currentTheme.value).toBe('system')
  })

  it('a language change switches this window too', async () => {
    const { i18n } = await freshI18n()
    await i18n.prepareInterfaceLanguage()
    otherWindowWrites(LANGUAGE_KEY, 'en')
    await vi.waitFor(() => expect(i18n.currentLanguage.value).toBe('en'))
    expect(i18n.t('重试')).toBe('Retry')
    expect(document.documentElement.lang).toBe('en')
  })

  it('the last of several quick changes wins', async () => {
    const converterGate = gate()
    const { i18n } = await freshI18n({ converterGate })
    await i18n.prepareInterfaceLanguage()
    otherWindowWrites(LANGUAGE_KEY, 'zh-Hant')
    otherWindowWrites(LANGUAGE_KEY, 'en')
    await vi.waitFor(() => expect(i18n.currentLanguage.value).toBe('en'))
    converterGate.open()
    await settled()
    expect(i18n.currentLanguage.value).toBe('en')
  })

  it('clearing storage elsewhere returns to the defaults', async () => {
    localStorage.setItem(LANGUAGE_KEY, 'en')
    localStorage.setItem(THEME_KEY, 'dark')
    const { i18n } = await freshI18n()
    await i18n.prepareInterfaceLanguage()
    localStorage.clear()
    window.dispatchEvent(new StorageEvent('storage', { key: null, storageArea: localStorage }))
    await vi.waitFor(() => expect(i18n.currentLanguage.value).toBe('zh-Hans'))
    expect(i18n.currentTheme.value).toBe('system')
  })

  it('ignores session storage and unrelated keys', async () => {
    const { i18n } = await freshI18n()
    await i18n.prepareInterfaceLanguage()
    sessionStorage.setItem(THEME_KEY, 'dark')
    window.dispatchEvent(new StorageEvent('storage', { key: THEME_KEY, newValue: 'dark', storageArea: sessionStorage }))
    otherWindowWrites('ombrix-something-else', 'dark')
    expect(i18n.currentTheme.value).toBe('system')
    sessionStorage.clear()
  })
})
