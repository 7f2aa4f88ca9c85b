// Switching the interface language. Every switch takes a number; a switch whose resource
// arrives after a later switch started does nothing, so the last choice always wins.
import { readonly } from 'vue'
import { interfaceLanguage } from './state.js'
import { isLanguage, storeLanguage } from './preferences.js'
import { loadLanguageResource } from './resources.js'

export const LANGUAGE_LOAD_FAILED = '语言资源加载失败，请重试'

let latestSwitch = 0

export const currentLanguage = readonly(interfaceLanguage)

export function markDocumentLanguage(language) {
  if (typeof document !== 'undefined') document.documentElement.lang = language
}

function loadFailure(cause) {
  const error = new Error(LANGUAGE_LOAD_FAILED, { cause })
  error.code = 'LANGUAGE_RESOURCE_UNAVAILABLE'
  return error
}

// Resolves true when the language was applied, false when the value is unknown or a later
// switch superseded this one. Rejects (message "语言资源加载失败，请重试") when the resource
// could not be loaded and this is still the latest switch.
export async function setLanguage(language) {
  if (!isLanguage(language)) return false
  const switchNumber = ++latestSwitch
  try {
    await loadLanguageResource(language)
  } catch (cause) {
    if (switchNumber !== latestSwitch) return false
    throw loadFailure(cause)
  }
  if (switchNumber !== latestSwitch) return false
  interfaceLanguage.value = language
  markDocumentLanguage(language)
  storeLanguage(language)
  return true
}

// Number and date locales for the interface language.
export function interfaceLocales(language = interfaceLanguage.value) {
  if (language === 'en') return { numbers: 'en-US', dates: 'en-GB' }
  if (language === 'zh-Hant') return { numbers: 'zh-TW', dates: 'zh-TW' }
  return { numbers: 'zh-CN', dates: 'zh-CN' }
}
