// What the workspace shows of an answer: the rewritten analysis object, follow-up messages and the
// report, each rendered through the one Markdown renderer.
import { rewriteTerminology } from '../../i18n/terminology.js'
import { renderMarkdown } from '../../core/markdown.js'
import { applyIctPlanWording, JOINT_SCHOOLS, rewriteSchoolText, rewriteSchoolValue } from './schoolVocabulary.js'
import { DISCLAIMER, condenseReport, stripDisclaimerSections } from './reportText.js'
import { schoolContext } from './schoolContext.js'

// The analysis as shown: the school's running-text rewrite, then the "ICT/SMC" plan wording.
export function processAnalysis(analysis, packet, viewSchool) {
  if (!analysis || typeof analysis !== 'object') return analysis
  const context = schoolContext(packet, { school: packet?.school || viewSchool })
  return applyIctPlanWording(rewriteSchoolValue(analysis, context), viewSchool)
}

export function messageText(text, context, rewrite = true) {
  let out = rewriteTerminology(typeof text === 'string' ? text : '')
  if (rewrite) out = rewriteSchoolText(applyIctPlanWording(out, context?.school), context ?? {}, false)
  return out
}

// `translate` is the interface's translation function: service text is shown through it like every
// other text (Traditional Chinese converts it; English covers what the dictionary holds).
const asIs = (text) => text

export function renderMessage(text, context, rewrite = true, translate = asIs) {
  return renderMarkdown(translate(messageText(text, context, rewrite)))
}

export function reportText(report, context) {
  const original = typeof report === 'string' ? report : ''
  if (!JOINT_SCHOOLS.includes(context?.school)) return stripDisclaimerSections(original)
  const condensed = condenseReport(applyIctPlanWording(rewriteTerminology(original), context.school), context.school)
  // A report condensed to nothing still shows the disclaimer.
  return condensed === '' && original.trim() !== '' ? DISCLAIMER : stripDisclaimerSections(condensed)
}

export function renderReport(report, context, translate = asIs) {
  return renderMessage(reportText(report, context), context, true, translate)
}

// The report object of an answer: the first of presentation, reference_original, chan_original.
export function reportObject(analysis) {
  for (const key of ['presentation', 'reference_original', 'chan_original']) {
    const value = analysis?.[key]
    if (value && typeof value === 'object') return value
  }
  return null
}
