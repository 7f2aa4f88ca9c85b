// Device-local interface preferences: the interface language and the colour theme.
// Both are plain strings in local storage; anything unknown or unreadable reads as the default.

export const LANGUAGE_STORAGE_KEY = 'ombrix-interface-language'
export const THEME_STORAGE_KEY = 'ombrix-interface-theme'

export const DEFAULT_LANGUAGE = 'zh-Hans'
export const DEFAULT_THEME = 'system'

// Labels are shown by the settings page; language names stay in their own script.
export const LANGUAGE_OPTIONS = Object.freeze([
  Object.freeze({ code: 'zh-Hans', label: '简体中文' }),
  Object.freeze({ code: 'zh-Hant', label: '繁體中文' }),
  Object.freeze({ code: 'en', label: 'English' }),
])

export const THEME_OPTIONS = Object.freeze([
  Object.freeze({ code: 'system', label: '跟随系统' }),
  Object.freeze({ code: 'light', label: '浅色' }),
  Object.freeze({ code: 'dark', label: '深色' }),
])

export function isLanguage(value) {
  return LANGUAGE_OPTIONS.some((option) => option.code === value)
}

export function isTheme(value) {
  return THEME_OPTIONS.some((option) => option.code === value)
}

function readStored(key) {
  try {
    return globalThis.localStorage?.getItem(key) ?? null
  } catch {
    return null
  }
}

function writeStored(key, value) {
  try {
    globalThis.localStorage?.setItem(key, value)
  } catch {
    // Storage refused (quota, privacy mode): the choice lasts for this page only.
  }
}

export function readStoredLanguage() {
  const value = readStored(LANGUAGE_STORAGE_KEY)
  return isLanguage(value) ? value : DEFAULT_LANGUAGE
}

export function readStoredTheme() {
  const value = readStored(THEME_STORAGE_KEY)
  return isTheme(value) ? value : DEFAULT_THEME
}

export function storeLanguage(language) {
  writeStored(LANGUAGE_STORAGE_KEY, language)
}

export function storeTheme(theme) {
  writeStored(THEME_STORAGE_KEY, theme)
}
