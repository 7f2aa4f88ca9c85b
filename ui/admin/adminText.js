// Texts with figures in them: the whole sentence is translated with its placeholders ("{n}"), then
// the figures are put in, so word order and units follow the interface language.
import { t } from '../i18n/index.js'

export function tWith(source, values) {
  return t(source).replace(/\{(\w+)\}/g, (match, name) => (Object.hasOwn(values, name) ? String(values[name]) : match))
}
