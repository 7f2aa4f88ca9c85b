// Boot preparation, run by the shell before the interface mounts: theme and language attributes
// on the page, the system dark-mode and cross-window listeners, and the stored language's
// resource, so the first frame is already in the chosen language whenever it can be loaded.
import { interfaceLanguage } from './state.js'
import { LANGUAGE_STORAGE_KEY, THEME_STORAGE_KEY, readStoredLanguage } from './preferences.js'
import { loadLanguageResource } from './resources.js'
import { markDocumentLanguage, setLanguage } from './language.js'
import { adoptStoredTheme, applyTheme, followSystemTheme } from './theme.js'

let preparation = null

function fromLocalStorage(event) {
  try {
    return !event.storageArea || event.storageArea === globalThis.localStorage
  } catch {
    return false
  }
}

function onStorage(event) {
  if (!fromLocalStorage(event)) return
  const cleared = event.key === null
  if (cleared || event.key === THEME_STORAGE_KEY) adoptStoredTheme()
  if (cleared || event.key === LANGUAGE_STORAGE_KEY) {
    setLanguage(readStoredLanguage()).catch((error) => {
      console.warn('[i18n] language from another window could not be loaded', error)
    })
  }
}

// Resolves true when the stored language is ready, false when its resource failed to load
// (texts then show in Simplified Chinese until a resource arrives). Never rejects; runs once.
export function prepareInterfaceLanguage() {
  if (preparation) return preparation
  applyTheme()
  markDocumentLanguage(interfaceLanguage.value)
  followSystemTheme()
  globalThis.addEventListener?.('storage', onStorage)
  preparation = loadLanguageResource(interfaceLanguage.value).then(
    () => true,
    (error) => {
      console.warn('[i18n] interface language resource could not be loaded', error)
      return false
    },
  )
  return preparation
}
