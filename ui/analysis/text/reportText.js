// Report text before rendering: the data and risk sections give way to one fixed disclaimer, and the
// older reports of the joint-timeframe schools are condensed to a short reading.

import V from './vocabulary.json'
import { JOINT_SCHOOLS } from '../requests/views.js'

export const DISCLAIMER = V.disclaimer
const DISCLAIMER_TITLES = new Set(V.disclaimerTitles)
const HEADING = /^ {0,3}(#{1,6}) (.*?)(?:\s+#+)?\s*$/
const FENCE = /^ {0,3}(`{3,}|~{3,})/

function lines(text) {
  return String(text).split(/\r\n|\r|\n/)
}

export function stripDisclaimerSections(report) {
  if (typeof report !== 'string' || report === '') return ''
  const kept = []
  let fence = null
  let skipLevel = 0
  for (const line of lines(report)) {
    const fenceMatch = FENCE.exec(line)
    if (fenceMatch) {
      const char = fenceMatch[1][0]
      if (fence === null) fence = char
      else if (fence === char) fence = null
      if (!skipLevel) kept.push(line)
      continue
    }
    if (fence === null) {
      const heading = HEADING.exec(line)
      if (heading) {
        const level = heading[1].length
        if (skipLevel && level <= skipLevel) skipLevel = 0
        if (!skipLevel && DISCLAIMER_TITLES.has(heading[2].trim())) skipLevel = level
      }
      if (skipLevel) continue
      const trimmed = line.trim()
      if (trimmed.startsWith(V.disclaimerLineStart) || trimmed === DISCLAIMER) continue
    } else if (skipLevel) {
      continue
    }
    kept.push(line)
  }
  const body = kept.join('\n').trim()
  return `${body}\n\n${DISCLAIMER}`.trim()
}

// ----- condensing -----

const includesAny = (text, words) => words.some((word) => text.includes(word))
const startsAny = (text, starts) => starts.some((start) => text.startsWith(start))

export const isPlanTitle = (title) => includesAny(title, V.planTitles)
export const isEngineLine = (line) =>
  includesAny(line, V.engineWords) || startsAny(line, V.engineStarts) || /^[A-Z]-/.test(line.startsWith(V.engineConfirmed) ? line.slice(V.engineConfirmed.length) : '')
export const isTradeLine = (line) => startsAny(line, V.tradeStarts) || includesAny(line, V.tradeWords)
export const isStatusLine = (line) => includesAny(line, V.statusWords) || line.startsWith(V.statusStart)
export const isExpiryLine = (line) => /(?:条件|计划).*已到期/.test(line) || includesAny(line, V.expiryWords)

export function plainWording(line) {
  const out = V.plainWording.reduce((text, [from, to]) => text.replaceAll(from, to), line)
  return out.replace(V.plainWordingRemoved, '')
}

function cleanLine(line) {
  return line.replace(/^\s*(?:- |\* |\d+\. )/, '').replaceAll('**', '').trim()
}

export function splitSections(report) {
  const sections = [{ title: '', level: 0, lines: [] }]
  for (const line of lines(report)) {
    const heading = /^\s*(#{1,6}) (.*?)(?:\s+#+)?\s*$/.exec(line)
    if (heading) {
      sections.push({ title: heading[2].trim(), level: heading[1].length, lines: [] })
      continue
    }
    if (!line.trim()) continue
    const cleaned = cleanLine(line)
    if (cleaned) sections.at(-1).lines.push(cleaned)
  }
  return sections
}

function condenseSectioned(sections, { heading, keepLine, fromPlan }) {
  const out = []
  for (const section of sections) {
    if (isPlanTitle(section.title)) continue
    const kept = section.lines.filter(keepLine)
    if (!kept.length) continue
    if (section.title && section.level >= 3) out.push(`#### ${section.title}`, '')
    for (const line of kept) out.push(plainWording(line), '')
  }
  for (const section of sections) {
    if (!isPlanTitle(section.title)) continue
    for (const line of section.lines.filter(fromPlan)) out.push(line, '')
  }
  if (!out.length) return ''
  return `${heading}\n\n${out.join('\n')}`.trim()
}

function firstSentence(line) {
  const at = line.indexOf('。')
  return at < 0 ? line : line.slice(0, at)
}

function condenseDow(sections) {
  const held = []
  const total = () => held.reduce((sum, line) => sum + line.length, 0)
  const add = (line) => {
    const text = plainWording(line).trim()
    if (text && !held.includes(text)) held.push(text)
  }
  const titled = (titles) => sections.find((s) => titles.includes(s.title))
  const notEngineOrTrade = (line) => !isEngineLine(line) && !isTradeLine(line)
  const current = titled(V.dowCurrentTitles)
  if (current) {
    if (current.lines.length) add(`${current.lines.map(firstSentence).join('；')}。`)
    const why = titled(V.dowWhyTitles)
    const reasons = why
      ? why.lines.filter((l) => !isEngineLine(l) && !l.startsWith(V.decisionZoneStart) && !l.startsWith(V.tradedStart))
      : (titled(V.dowPlaceTitles)?.lines ?? [])
    reasons.slice(0, 2).forEach(add)
  } else {
    const firstTitled = sections.find((s) => s.level === 1 || s.level === 2)
    const groups = [[sections[0], firstTitled].filter(Boolean), ...V.dowGroupTitles.map((title) => sections.filter((s) => s.title === title))]
    for (const group of groups) {
      for (const section of group) {
        for (const line of section.lines.filter(notEngineOrTrade).slice(0, 2)) {
          if (held.length === 0 || (held.length < 3 && total() < 340)) add(line)
        }
      }
    }
    if (!held.length) {
      for (const section of sections) {
        if (isPlanTitle(section.title) || held.length >= 2) continue
        const line = section.lines.find(notEngineOrTrade)
        if (line) add(line)
      }
    }
  }
  for (const section of sections) {
    if (isPlanTitle(section.title)) continue
    for (const line of section.lines) {
      if (isStatusLine(line) && notEngineOrTrade(line) && !held.some((h) => h.includes(line))) add(line)
    }
  }
  for (const section of sections) for (const line of section.lines) if (isExpiryLine(line)) add(line)
  if (!held.length) return ''
  return [V.dowHeading, '', V.dowIntro, '', ...held.flatMap((l) => [l, ''])].join('\n').trim()
}

// Condenses a report of a joint-timeframe school; other schools' reports are returned unchanged.
export function condenseReport(report, school) {
  if (typeof report !== 'string') return ''
  const sections = splitSections(report)
  const titles = new Set(sections.map((s) => s.title))
  if (JOINT_SCHOOLS.includes(school) && V.newFormatTitles.every((title) => titles.has(title))) return report.trim()
  if (school === 'ICT/SMC') {
    return condenseSectioned(sections, {
      heading: V.ictHeading,
      keepLine: (l) => !isEngineLine(l) && !isTradeLine(l) && !l.startsWith(V.decisionZoneStart),
      fromPlan: isExpiryLine,
    })
  }
  if (school === '裸K') {
    return condenseSectioned(sections, {
      heading: V.nakedKHeading,
      keepLine: (l) => !isEngineLine(l) && !isTradeLine(l),
      fromPlan: isStatusLine,
    })
  }
  if (school === '道氏') return condenseDow(sections)
  return report
}
