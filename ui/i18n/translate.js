// The translation function behind `$t`: Simplified Chinese source text in, the current
// interface language out. Memoised per language and source text; the memo is emptied whenever a
// resource arrives, and reading the resource revision makes rendered texts update at that moment.
import { interfaceLanguage } from './state.js'
import { loadedResource, resourceRevision } from './resources.js'
import { containsHan, translateToEnglish } from './english.js'

const MEMO_LIMIT = 2500
const memo = new Map()
let memoRevision = -1

function convert(language, text, resource) {
  return language === 'zh-Hant' ? resource(text) : translateToEnglish(text, resource)
}

export function t(value) {
  if (typeof value !== 'string') return value
  const language = interfaceLanguage.value
  const revision = resourceRevision.value
  if (language === 'zh-Hans' || !containsHan(value)) return value
  if (revision !== memoRevision) {
    memo.clear()
    memoRevision = revision
  }
  const memoKey = `${language}:${value}`
  const known = memo.get(memoKey)
  if (known !== undefined) return known
  const resource = loadedResource(language)
  // Until the resource arrives the source text shows; the revision bump re-translates it then.
  if (!resource) return value
  const result = convert(language, value, resource)
  if (memo.size >= MEMO_LIMIT) memo.clear()
  memo.set(memoKey, result)
  return result
}
