// Interface language and theme.
//
// Boot (ui/main.js), before mounting:
//   import { prepareInterfaceLanguage, i18nPlugin } from './i18n/index.js'
//   await prepareInterfaceLanguage()           // never rejects
//   createApp(App).use(i18nPlugin).mount('#app')
//
// Components: `{{ $t('重试') }}`, `:title="$t('刷新')"` in templates; `import { t } from
// '../i18n/index.js'` in scripts. Pass fixed fragments one by one (`t('成交额') + ' ' + value`) or
// a whole joined text (`t(`近${n}分钟`)`); every Chinese source string needs its English row in
// ui/i18n/en/<area>.js.
//
// Settings page: `await setLanguage('zh-Hans' | 'zh-Hant' | 'en')` (rejects with the message
// "语言资源加载失败，请重试" when the resource cannot be loaded), `setTheme('system' | 'light' |
// 'dark')`, `currentLanguage` / `currentTheme` (read-only refs), LANGUAGE_OPTIONS / THEME_OPTIONS
// (codes with their labels, which have English rows), isLanguage / isTheme.
//
// Charts: `chartPalette()` for the current resolved theme; watch `resolvedTheme` to re-apply it.
// Number and date locales for the interface language: `interfaceLocales()`.

export { t, t as translate } from './translate.js'
export { i18nPlugin } from './plugin.js'
export { prepareInterfaceLanguage } from './boot.js'
export { setLanguage, currentLanguage, interfaceLocales, LANGUAGE_LOAD_FAILED } from './language.js'
export { setTheme, currentTheme, resolvedTheme, chartPalette, applyTheme } from './theme.js'
export { resourceRevision } from './resources.js'
export {
  LANGUAGE_OPTIONS,
  THEME_OPTIONS,
  LANGUAGE_STORAGE_KEY,
  THEME_STORAGE_KEY,
  DEFAULT_LANGUAGE,
  DEFAULT_THEME,
  isLanguage,
  isTheme,
} from './preferences.js'
