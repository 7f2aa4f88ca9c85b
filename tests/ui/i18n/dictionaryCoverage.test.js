// Every Chinese source string of the interface must show in English: either it has its own row in
// the merged dictionary or the English fallback renders it completely. Rows live in
// ui/i18n/en/<area>.js, written together with the strings.
import { describe, expect, it } from 'vitest'
import { dirname, resolve } from 'node:path'
import { fileURLToPath } from 'node:url'
import dictionary from '../../../ui/i18n/en/index.js'
import { containsHan, translateToEnglish } from '../../../ui/i18n/english.js'
import { extractInterfaceStrings } from './sourceStrings.js'

const UI_ROOT = resolve(dirname(fileURLToPath(import.meta.url)), '../../../ui')

// Not interface text: build output, icons, the dictionary itself, and the fixed service-wording
// rewrite whose patterns never reach the screen on their own.
function notInterfaceText(path) {
  return /^(dist|icons|node_modules)(\/|$)/.test(path) || /^i18n\/en(\/|$)/.test(path) || path === 'i18n/terminology.js'
}

const areaTables = import.meta.glob('../../../ui/i18n/en/*.js', { eager: true, import: 'default' })
const areas = Object.entries(areaTables).filter(([path]) => !path.endsWith('/index.js'))

const strings = extractInterfaceStrings(UI_ROOT, notInterfaceText)
const describeItem = (item) => `${item.file}:${item.line} ${JSON.stringify(item.text)}`

describe('English coverage of the interface', () => {
  it('finds the interface sources', () => {
    expect(Object.keys(dictionary).length).toBeGreaterThan(0)
  })

  it('every Chinese source string has its English row', () => {
    const untranslated = strings
      .filter((item) => !item.kind.startsWith('raw-'))
      .filter((item) => containsHan(translateToEnglish(item.text, dictionary)))
      .map(describeItem)
    expect(untranslated).toEqual([])
  })

  it('visible template text and native element attributes go through $t', () => {
    const raw = strings.filter((item) => item.kind.startsWith('raw-')).map(describeItem)
    expect(raw).toEqual([])
  })
})

describe('dictionary rows', () => {
  it('each area file exports a table of source text to English text', () => {
    const faults = []
    for (const [path, table] of areas) {
      if (!table || typeof table !== 'object') {
        faults.push(`${path}: no default export table`)
        continue
      }
      for (const [source, english] of Object.entries(table)) {
        const row = `${path}: ${JSON.stringify(source)}`
        if (typeof english !== 'string' || !english.trim()) faults.push(`${row} has no English text`)
        else if (containsHan(english)) faults.push(`${row} → ${JSON.stringify(english)} is not English`)
        if (!containsHan(source)) faults.push(`${row} is never looked up: it has no Chinese`)
      }
    }
    expect(faults).toEqual([])
  })

  it('areas agree where they share a source text', () => {
    const seen = new Map()
    const conflicts = []
    for (const [path, table] of areas) {
      for (const [source, english] of Object.entries(table ?? {})) {
        const earlier = seen.get(source)
        if (earlier && earlier.english !== english) {
          conflicts.push(`${JSON.stringify(source)}: ${earlier.path} ${JSON.stringify(earlier.english)} ≠ ${path} ${JSON.stringify(english)}`)
        }
        if (!earlier) seen.set(source, { path, english })
      }
    }
    expect(conflicts).toEqual([])
  })

  it('the merged dictionary holds every area row', () => {
    for (const [, table] of areas) {
      for (const source of Object.keys(table ?? {})) expect(Object.hasOwn(dictionary, source)).toBe(true)
    }
  })
})
