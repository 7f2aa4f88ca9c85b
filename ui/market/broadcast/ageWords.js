// Ages inside display texts ("12分钟前", "3小时前", "30分钟后") with their unit words translated one by one,
// so that a number never merges with a neighbouring dictionary row (such as a timeframe "30分钟").
import { t } from '../../i18n/translate.js'

const AGE = /(\d+)(分钟前|小时前|分钟后|天前)/g

export function withAgeWords(text) {
  return String(text ?? '').replace(AGE, (_, count, unit) => `${count}${t(unit)}`)
}
