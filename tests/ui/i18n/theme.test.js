import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { freshI18n } from './freshI18n.js'

const THEME_KEY = 'ombrix-interface-theme'

// A controllable prefers-color-scheme query.
function stubSystemDark(initial) {
  const listeners = new Set()
  const query = {
    matches: initial,
    addEventListener: (_, listener) => listeners.add(listener),
    removeEventListener: (_, listener) => listeners.delete(listener),
  }
  vi.stubGlobal('matchMedia', (text) => {
    expect(text).toBe('(prefers-color-scheme: dark)')
    return query
  })
  return (dark) => {
    query.matches = dark
    for (const listener of listeners) listener({ matches: dark })
  }
}

function pageTheme() {
  const root = document.documentElement
  return {
    theme: root.getAttribute('data-theme'),
    colorScheme: root.style.colorScheme,
    themeColor: document.querySelector('meta[name="theme-color"]')?.getAttribute('content'),
  }
}

beforeEach(() => {
  localStorage.clear()
  document.documentElement.removeAttribute('data-theme')
  document.documentElement.style.colorScheme = ''
  document.querySelector('meta[name="theme-color"]')?.remove()
})

afterEach(() => {
  vi.unstubAllGlobals()
  vi.restoreAllMocks()
})

describe('theme', () => {
  it.each([
    ['dark', { theme: 'dark', colorScheme: 'dark', themeColor: '#111a18' }],
    ['light', { theme: 'light', colorScheme: 'light', themeColor: '#f3f5f0' }],
  ])('set theme %s applies it to the page and stores it', async (theme, expected) => {
    stubSystemDark(theme === 'light')
    const { i18n } = await freshI18n()
    expect(i18n.setTheme(theme)).toBe(true)
    expect(pageTheme()).toEqual(expected)
    expect(i18n.resolvedTheme.value).toBe(theme)
    expect(localStorage.getItem(THEME_KEY)).toBe(theme)
  })

  it('updates an existing theme-color element instead of adding another', async () => {
    stubSystemDark(false)
    const meta = document.createElement('meta')
    meta.setAttribute('name', 'theme-color')
    document.head.appendChild(meta)
    const { i18n } = await freshI18n()
    i18n.setTheme('dark')
    expect(document.querySelectorAll('meta[name="theme-color"]')).toHaveLength(1)
    expect(meta.getAttribute('content')).toBe('#111a18')
  })

  it('ignores an unknown theme', async () => {
    stubSystemDark(false)
    const { i18n } = await freshI18n()
    i18n.setTheme('dark')
    expect(i18n.setTheme('sepia')).toBe(false)
    expect(i18n.currentTheme.value).toBe('dark')
    expect(localStorage.getItem(THEME_KEY)).toBe('dark')
  })

  it('system follows the operating system preference as it changes', async () => {
    const setSystemDark = stubSystemDark(true)
    const { i18n } = await freshI18n()
    await i18n.prepareInterfaceLanguage()
    expect(i18n.currentTheme.value).toBe('system')
    expect(pageTheme().theme).toBe('dark')

    setSystemDark(false)
    expect(i18n.resolvedTheme.value).toBe('light')
    expect(pageTheme()).toEqual({ theme: 'light', colorScheme: 'light', themeColor: '#f3f5f0' })

    i18n.setTheme('dark')
    setSystemDark(false)
    expect(pageTheme().theme).toBe('dark')
  })

  it('works without a media query facility', async () => {
    vi.stubGlobal('matchMedia', undefined)
    const { i18n } = await freshI18n()
    await i18n.prepareInterfaceLanguage()
    expect(i18n.resolvedTheme.value).toBe('light')
  })

  it.each([
    ['dark', 'dark'],
    ['light', 'light'],
    ['system', 'system'],
    ['Dark', 'system'],
    ['{"ts":1,"data":"dark"}', 'system'],
  ])('stored %j reads as %j', async (stored, expected) => {
    stubSystemDark(false)
    localStorage.setItem(THEME_KEY, stored)
    const { i18n } = await freshI18n()
    expect(i18n.currentTheme.value).toBe(expected)
  })

  it('a refused storage write keeps the theme for this page', async () => {
    stubSystemDark(false)
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new Error('QuotaExceededError')
    })
    const { i18n } = await freshI18n()
    expect(i18n.setTheme('dark')).toBe(true)
    expect(pageTheme().theme).toBe('dark')
  })
})

describe('chart palette', () => {
  it.each([
    ['dark', { text: '#a5b9ad', grid: '#2a3832', background: '#17231e', up: '#4db89a', down: '#e08899' }],
    ['light', { text: '#7e8c80', grid: '#edf0f5', background: '#ffffff', up: '#4b9d82', down: '#c47f8c' }],
  ])('for %s', async (theme, palette) => {
    stubSystemDark(false)
    const { i18n } = await freshI18n()
    i18n.setTheme(theme)
    expect(i18n.chartPalette()).toEqual(palette)
  })

  it('is a copy that a chart cannot corrupt', async () => {
    stubSystemDark(true)
    const { i18n } = await freshI18n()
    i18n.chartPalette().background = '#000000'
    expect(i18n.chartPalette().background).toBe('#17231e')
  })
})
