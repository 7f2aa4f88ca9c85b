// Page boot, in a fixed order: platform mark, session restore, language preparation then mount, the
// dialog manager, the window set-up and, inside the host, external links and the build self-check.
import './styles/theme.css'
import './styles/base.css'
import { createApp } from 'vue'
import App from './core/App.vue'
import { prepareInterfaceLanguage, i18nPlugin } from './i18n/index.js'
import { restoreSession } from './core/session.js'
import { startDialogManager } from './core/dialogManager.js'
import * as host from './core/host.js'

document.documentElement.setAttribute('data-ombrix-platform', 'desktop')

restoreSession().catch((error) => console.warn('[app] 会话恢复失败', error?.message))

prepareInterfaceLanguage()
  .catch(() => false)
  .then(() => createApp(App).use(i18nPlugin).mount('#app'))

startDialogManager()

const windowReady = Promise.resolve()
  .then(() => host.desktopWindowSetup?.())
  .catch((error) => console.warn('[desktop] 窗口设置失败', error?.message))

if (host.isDesktopHost?.()) {
  window.open = (url) => {
    Promise.resolve()
      .then(() => host.openExternal?.(String(url ?? '')))
      .catch(() => {})
    return null
  }
  Promise.resolve()
    .then(() => host.invokeHostCommand?.('native_smoke_enabled', {}))
    .then((enabled) => (enabled === true ? windowReady.then(() => host.runNativeSmoke?.()) : undefined))
    .catch(() => {})
}
