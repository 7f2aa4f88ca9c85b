// Each school's codes in plain Chinese: short forms for chart labels, term plus code in running text.
// Pure string rules over service text; the words themselves live in vocabulary.json.
import V from './vocabulary.json'
import { JOINT_SCHOOLS } from '../requests/views.js'

export { JOINT_SCHOOLS }

const WYCKOFF_LABEL = /^(PSY|PS|SC|BC|AR|ST|Test|Spring|UTAD|SOS|SOW|LPSY|LPS)\s*(?:[·:：]|$)/
const WYCKOFF_STATE = /·\s*(待收盘|待确认|候选|暂定|已失效)$/

function escapeRegExp(text) {
  return text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')
}

// Every whole-word occurrence of `code` becomes the term (short form) or term（code）; an occurrence
// that already reads term（code） is left alone, so rewriting twice changes nothing.
export function applyTerm(text, code, term, short, ignoreCase = false) {
  const pattern = new RegExp(`\\b${escapeRegExp(code)}\\b`, ignoreCase ? 'gi' : 'g')
  const guard = `${term}（`
  return text.replace(pattern, (match, offset, whole) => {
    if (whole.slice(Math.max(0, offset - guard.length), offset) === guard) return match
    return short ? term : `${term}（${match}）`
  })
}

const replaceAllPairs = (text, pairs) => pairs.reduce((out, [from, to]) => out.replaceAll(from, to), text)

function replaceFirst(text, search, replacement) {
  const at = text.indexOf(search)
  return at < 0 ? text : text.slice(0, at) + replacement + text.slice(at + search.length)
}

export function arName(pattern) {
  return Object.hasOwn(V.arNames, pattern) ? V.arNames[pattern] : V.arNames.other
}

function wyckoffEventName(code, pattern) {
  return code === 'AR' ? arName(pattern) : V.wyckoffEvents[code]
}

function rewriteWyckoff(text, context, short) {
  if (short) {
    const label = WYCKOFF_LABEL.exec(text)
    if (label) {
      const state = WYCKOFF_STATE.exec(text)
      return wyckoffEventName(label[1], context.pattern) + (state ? `·${state[1]}` : '')
    }
  }
  let out = text
  for (const [older, code] of V.wyckoffOlderNames) out = out.replaceAll(older, V.wyckoffEvents[code])
  out = out.replaceAll(V.wyckoffAutomaticReaction, arName(context.pattern))
  out = out.replace(/\bPhase\s+([A-E])\b/g, (_, letter) =>
    short ? V.wyckoffPhases[letter] : `${V.wyckoffPhases[letter]}（${letter}${V.wyckoffPhaseSuffix}）`,
  )
  return replaceAllPairs(out, V.wyckoffRangeEdges)
}

function rewriteSwingSchools(text, short) {
  let out = text
  for (const [code, term] of V.swingCodes) out = applyTerm(out, code, term, short)
  return replaceAllPairs(out, V.swingWording)
}

function rewriteIct(text, short) {
  const terms = V.ictTerms
  const s = V.ictShort
  let out = applyTerm(text, 'CHOCH', terms.CHOCH, short, true)
  out = applyTerm(out, 'BOS', terms.BOS, short)
  out = applyTerm(out, 'FVG', terms.FVG, short)
  if (short) out = out.replace(/\bOB\b(?:（Order Block）)?/g, s.orderBlockArea).replace(/\bBreaker\b/g, s.breaker)
  out = out.replace(/订单块(?!区域)/g, s.orderBlockArea)
  for (const code of ['BSL', 'SSL', 'EQ']) out = applyTerm(out, code, terms[code], short)
  if (short) {
    out = out.replace(/\s*·\s*open\b/g, s.notSwept)
    out = replaceFirst(out, s.marketStructure, s.priceStructure)
    out = out.replace(/(看涨|看跌)\s+/g, '$1')
    const tagged = /^\[([^\]]*)\]\s*(.+)$/s.exec(out)
    if (tagged) out = `${tagged[2]}·${tagged[1]}`
  }
  return out
}

function rewriteChan(text, short) {
  const out = replaceAllPairs(text, V.chanWording).replace(/中枢区间|中枢区域|中枢(?!重叠区)/g, V.chanCentre)
  return short && out === V.chanStrokes[0] ? V.chanStrokes[1] : out
}

function rewriteHarmonic(text, short) {
  const [code, term] = V.harmonicTerm
  return applyTerm(text, code, term, short)
    .replace(/反转区/g, term)
    .replace(/预计\s*D|D\?\s*预测/g, V.harmonicCandidates.D)
    .replace(/C\?\s*预测/g, V.harmonicCandidates.C)
}

function rewriteWaves(text, short) {
  const out = replaceAllPairs(text, V.waveWording)
  return short ? out.replace(/\bFib\b/g, V.waveFib) : out
}

function rewriteGann(text, short) {
  let out = replaceAllPairs(text, V.gannWording)
  if (!short) return out
  out = out.replace(/(?:江恩\s*)?1[x×]1(?!基准线)/g, V.gannBaseLine)
  out = out.replace(/江恩\s+(\d+)[x×](\d+)/g, (_, n, m) => `${n}×${m}${V.gannAngle}`)
  for (const [from, to] of V.gannFirst) out = replaceFirst(out, from, to)
  return out.replace(/周期方格\s*·\s*(\d+)\s*bar/gi, (_, n) => `${V.gannCycle[0]}${n}${V.gannCycle[1]}`)
}

function rewritePatterns(text) {
  let out = text.replace(/颈线(?!参考)/g, V.patternNeckline).replace(/(?:形态)?测距目标/g, V.patternTarget)
  for (const [from, to] of V.patternFirst) out = replaceFirst(out, from, to)
  return out
}

const REWRITES = new Map([
  ['威科夫', rewriteWyckoff],
  ['裸K', (text, _, short) => rewriteSwingSchools(text, short)],
  ['道氏', (text, _, short) => rewriteSwingSchools(text, short)],
  ['ICT/SMC', (text, _, short) => rewriteIct(text, short)],
  ['缠论', (text, _, short) => rewriteChan(text, short)],
  ['谐波形态', (text, _, short) => rewriteHarmonic(text, short)],
  ['波浪理论', (text, _, short) => rewriteWaves(text, short)],
  ['江恩', (text, _, short) => rewriteGann(text, short)],
  ['形态学', (text) => rewritePatterns(text)],
])

// Rewrites one text for a school context {school, pattern}; `short` for chart labels.
export function rewriteSchoolText(text, context = {}, short = false) {
  if (typeof text !== 'string') return text
  const rewrite = REWRITES.get(context?.school)
  return rewrite ? rewrite(text, context, short) : text
}

function isPlainObject(value) {
  if (value === null || typeof value !== 'object') return false
  const prototype = Object.getPrototypeOf(value)
  return prototype === Object.prototype || prototype === null
}

// For "ICT/SMC" only: pending-order wording becomes plan wording in every string of the value.
export function applyIctPlanWording(value, school) {
  if (school !== 'ICT/SMC') return value
  const walk = (item) => {
    if (typeof item === 'string') return replaceAllPairs(item, V.ictPlanWording)
    if (Array.isArray(item)) return item.map(walk)
    if (!isPlainObject(item)) return item
    const out = {}
    for (const [key, field] of Object.entries(item)) out[key] = walk(field)
    return out
  }
  return walk(value)
}

export const TEXT_KEYS = new Set([
  'summary', 'label', 'caption', 'text', 'report', 'display_report', 'reason', 'reasons', 'details', 'trigger',
  'invalidation', 'message', 'note', 'notes', 'risk_notes', 'bull_factors', 'bear_factors', 'confirmation',
  'confirmation_rule', 'execution_rule', 'basis', 'target_basis', 'planning_warning', 'scenario_role', 'rationale',
])
export const SKIPPED_KEYS = new Set(['result', 'snapshot', 'drawing_patch', 'drawingPatch', 'source_action', 'model', 'messages'])

// A copy of the value in which every string under a text key is rewritten in running-text form.
export function rewriteSchoolValue(value, context = {}) {
  const walk = (item, underText) => {
    if (typeof item === 'string') return underText ? rewriteSchoolText(item, context, false) : item
    if (Array.isArray(item)) return item.map((entry) => walk(entry, underText))
    if (!isPlainObject(item)) return item
    const out = {}
    for (const [key, field] of Object.entries(item)) {
      out[key] = SKIPPED_KEYS.has(key) ? field : walk(field, underText || TEXT_KEYS.has(key))
    }
    return out
  }
  return walk(value, false)
}
