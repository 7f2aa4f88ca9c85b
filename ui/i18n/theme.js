// Colour theme: the user's setting (system, light, dark), the theme it resolves to, the page
// attributes that carry it, and the chart palette every chart reads.
import { computed, readonly, ref } from 'vue'
import { themeSetting } from './state.js'
import { isTheme, readStoredTheme, storeTheme } from './preferences.js'

const DARK_QUERY = '(prefers-color-scheme: dark)'
const THEME_COLOR = { dark: '#111a18', light: '#f3f5f0' }

const PALETTES = {
  dark: { text: '#a5b9ad', grid: '#2a3832', background: '#17231e', up: '#4db89a', down: '#e08899' },
  light: { text: '#7e8c80', grid: '#edf0f5', background: '#ffffff', up: '#4b9d82', down: '#c47f8c' },
}

function darkQuery() {
  try {
    return globalThis.matchMedia?.(DARK_QUERY) ?? null
  } catch {
    return null
  }
}

const systemPrefersDark = ref(Boolean(darkQuery()?.matches))

export const currentTheme = readonly(themeSetting)

export const resolvedTheme = computed(() => {
  if (themeSetting.value !== 'system') return themeSetting.value
  return systemPrefersDark.value ? 'dark' : 'light'
})

export function chartPalette(theme = resolvedTheme.value) {
  return { ...(PALETTES[theme] ?? PALETTES.light) }
}

function themeColorMeta() {
  let meta = document.querySelector('meta[name="theme-color"]')
  if (!meta) {
    meta = document.createElement('meta')
    meta.setAttribute('name', 'theme-color')
    document.head.appendChild(meta)
  }
  return meta
}

export function applyTheme() {
  if (typeof document === 'undefined') return
  const theme = resolvedTheme.value
  const root = document.documentElement
  root.setAttribute('data-theme', theme)
  root.style.colorScheme = theme
  themeColorMeta().setAttribute('content', THEME_COLOR[theme])
}

export function setTheme(theme) {
  if (!isTheme(theme)) return false
  themeSetting.value = theme
  storeTheme(theme)
  applyTheme()
  return true
}

// Another window changed the stored theme: take it over without writing it back.
export function adoptStoredTheme() {
  themeSetting.value = readStoredTheme()
  applyTheme()
}

let followingSystem = false

export function followSystemTheme() {
  const query = darkQuery()
  if (!query || followingSystem) return
  followingSystem = true
  const update = (event) => {
    systemPrefersDark.value = Boolean(event.matches)
    applyTheme()
  }
  if (query.addEventListener) query.addEventListener('change', update)
  else query.addListener?.(update)
  systemPrefersDark.value = Boolean(query.matches)
}
