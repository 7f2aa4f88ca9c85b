// English rendering of a Simplified Chinese source text from the dictionary.
// Whole keys are looked up first (surrounding white space survives); texts that were joined with
// values at run time are rewritten fragment by fragment. A text is either fully English or left
// whole in its source language, never mixed.

const HAN = /[\u3400-\u9fff]/
const UPDATE_NOTICE = /^(\s*)有新版本 ([0-9.]+)，可前往官网下载；当前任务不会自动中断。(\s*)$/
const RECENT_WINDOW = /^(\s*)近(\d+)(分钟|小时|天)(\s*)$/
const RECENT_UNITS = { 分钟: 'min', 小时: 'h', 天: 'days' }
const MAGNITUDE = /(\d[\d,.]*)\s*([亿万])/g
const MAGNITUDE_FACTOR = { 亿: 1e8, 万: 1e4 }
const MONTH_DAY = /(?<!\d)(\d{1,2})月(\d{1,2})日/g
const MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec']

const compact = new Intl.NumberFormat('en-US', { notation: 'compact', maximumFractionDigits: 2 })
const fragmentPatterns = new WeakMap()

export function containsHan(text) {
  return HAN.test(text)
}

function escapePattern(text) {
  return text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')
}

// All keys longer than one character in one alternation, longest first; compiled once per dictionary.
function fragmentPattern(dictionary) {
  if (fragmentPatterns.has(dictionary)) return fragmentPatterns.get(dictionary)
  const keys = Object.keys(dictionary)
    .filter((key) => key.length > 1)
    .sort((a, b) => b.length - a.length)
  const pattern = keys.length ? new RegExp(keys.map(escapePattern).join('|'), 'g') : null
  fragmentPatterns.set(dictionary, pattern)
  return pattern
}

function rewriteMagnitudes(text) {
  return text.replace(MAGNITUDE, (match, digits, unit) => {
    const value = Number(digits.replace(/,/g, ''))
    return Number.isFinite(value) ? compact.format(value * MAGNITUDE_FACTOR[unit]) : match
  })
}

function rewriteMonthDays(text) {
  return text.replace(MONTH_DAY, (match, month, day) => {
    const name = MONTHS[Number(month) - 1]
    return name && Number(day) >= 1 && Number(day) <= 31 ? `${name} ${Number(day)}` : match
  })
}

function rewriteFragments(text, dictionary) {
  const pattern = fragmentPattern(dictionary)
  return pattern ? text.replace(pattern, (key) => dictionary[key]) : text
}

function fallback(text, dictionary) {
  const notice = UPDATE_NOTICE.exec(text)
  if (notice) {
    return `${notice[1]}Version ${notice[2]} is available from the website. Your work will not be interrupted.${notice[3]}`
  }
  const recent = RECENT_WINDOW.exec(text)
  if (recent) return `${recent[1]}Last ${recent[2]} ${RECENT_UNITS[recent[3]]}${recent[4]}`
  const rewritten = rewriteFragments(rewriteMonthDays(rewriteMagnitudes(text)), dictionary)
  return containsHan(rewritten) ? text : rewritten
}

export function translateToEnglish(text, dictionary) {
  const key = text.trim()
  if (Object.hasOwn(dictionary, key)) {
    const english = dictionary[key]
    return text.replace(key, () => english)
  }
  return fallback(text, dictionary)
}
