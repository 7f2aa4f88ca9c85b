// Page-wide language and theme state, read from local storage when the interface loads.
import { ref } from 'vue'
import { readStoredLanguage, readStoredTheme } from './preferences.js'

export const interfaceLanguage = ref(readStoredLanguage())
export const themeSetting = ref(readStoredTheme())
