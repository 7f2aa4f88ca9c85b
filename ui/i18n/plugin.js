// Vue plugin: makes the translation function available as `$t` in every component template.
import { t } from './translate.js'

export const i18nPlugin = {
  install(app) {
    app.config.globalProperties.$t = t
  },
}
