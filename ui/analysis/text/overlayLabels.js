// Chart labels of the structure drawings in the school's short vocabulary.
import { rewriteSchoolText } from './schoolVocabulary.js'
import { schoolContext } from './schoolContext.js'
import V from './vocabulary.json'

const LISTS = ['paths', 'regions', 'levels', 'markers']
const WYCKOFF_LABEL_START = /^(?:Phase\s*[A-E]|(?:PSY|PS|SC|BC|AR|ST|Test|Spring|UTAD|SOS|SOW|LPSY|LPS)\s*(?:[·:：]|$))/

function labelOverrides(packet) {
  const operations = packet?.reference_original?.result?.analysisPlan?.drawingPatch?.operations
  const overrides = new Map()
  if (!Array.isArray(operations)) return overrides
  for (const op of operations) {
    const drawing = op?.drawing
    if (op?.op === 'upsert' && drawing && typeof drawing.text === 'string' && drawing.id !== undefined) {
      overrides.set(drawing.id, drawing.text)
    }
  }
  return overrides
}

function rewriteItem(item, school, packet, overrides) {
  if (!item || typeof item !== 'object') return item
  const context = schoolContext(packet, { item, school })
  const original = item.label
  const source = overrides.has(item.source_drawing_id) ? overrides.get(item.source_drawing_id) : original
  const next = { ...item }
  if (typeof source === 'string') next.label = rewriteSchoolText(source, context, true)
  if (Array.isArray(item.points)) {
    next.points = item.points.map((p) =>
      p && typeof p.label === 'string' ? { ...p, label: rewriteSchoolText(p.label, context, true) } : p,
    )
  }
  if (
    school === '威科夫' &&
    item.state !== 'confirmed' &&
    typeof original === 'string' &&
    WYCKOFF_LABEL_START.test(original) &&
    typeof next.label === 'string' &&
    !V.pendingWords.some((word) => next.label.includes(word))
  ) {
    next.label += V.pendingSuffix
  }
  return next
}

// Drawings with labels, captions and structure names rewritten for their school.
export function rewriteOverlayLabels(drawings, packet) {
  if (!drawings || typeof drawings !== 'object') return drawings
  const school = drawings.school || packet?.school || ''
  const overrides = labelOverrides(packet)
  const context = schoolContext(packet, { school })
  const out = { ...drawings }
  for (const list of LISTS) {
    if (Array.isArray(drawings[list])) out[list] = drawings[list].map((item) => rewriteItem(item, school, packet, overrides))
  }
  if (typeof drawings.caption === 'string') out.caption = rewriteSchoolText(drawings.caption, context, false)
  if (drawings.structure_names && typeof drawings.structure_names === 'object') {
    out.structure_names = Object.fromEntries(
      Object.entries(drawings.structure_names).map(([k, v]) => [k, rewriteSchoolText(v, context, false)]),
    )
  }
  return out
}
