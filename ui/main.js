// Page boot, in a fixed order: platform mark, session restore, language preparation then mount, the
// dialog manager, the window set-up and, inside the host, external links and the build self-check.
import './styles/theme.css'
import './styles/base.css'
import { createApp } from 'vue'
import App from './core/App.vue'
import { prepareInterfaceLanguage, i18nPlugin } from './i18n/index.js'
import { restoreSession } from './core/session.js'
import { startDialogManager } from './core/dialogManager.js'
import {
  isDesktopHost,
  invokeHostCommand,
  desktopWindowSetup,
  openExternal,
  interceptExternalLinks,
  runNativeSmoke,
} from './core/host.js'

document.documentElement.setAttribute('data-ombrix-platform', 'desktop')

restoreSession().catch((error) => console.warn('[app] 会话恢复失败', error?.message))

prepareInterfaceLanguage()
  .catch(() => false)
  .then(() => createApp(App).use(i18nPlugin).mount('#app'))

startDialogManager()

const windowReady = Promise.resolve()
  .then(() => desktopWindowSetup())
  .catch((error) => console.warn('[desktop] 窗口设置失败', error?.message))

if (isDesktopHost()) {
  // Links never open inside the app's window: they go to the system browser.
  window.open = (url) => {
    Promise.resolve()
      .then(() => openExternal(String(url ?? '')))
      .catch(() => {})
    return null
  }
  interceptExternalLinks()
  Promise.resolve()
    .then(() => invokeHostCommand('native_smoke_enabled', {}))
    .then((enabled) => (enabled === true ? windowReady.then(() => runNativeSmoke()) : undefined))
    .catch(() => {})
}
