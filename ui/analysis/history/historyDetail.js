// History entries and details as the workspace shows them.
import { answerReferencePrice } from '../requests/answerRules.js'
import { processAnalysis } from '../text/analysisText.js'

export const HISTORY_LIST_ERROR = '记录暂时无法读取。'
export const HISTORY_DETAIL_ERROR = '详情暂时无法读取。'

export function biasTone(bias) {
  if (bias === '看多') return 'up'
  if (bias === '看空') return 'down'
  return 'flat'
}

// The detail: the entry plus the snapshot's analysis (rewritten with the detail's own school), the
// messages of the in-memory thread when there is one, else the service's.
export function buildHistoryDetail(entry, answer, threadMessages) {
  const packet = answer?.snapshot?.packet ?? null
  const school = entry?.school || packet?.school || ''
  const analysis = processAnalysis(answer?.snapshot?.analysis ?? {}, packet, school)
  const fallback = entry?.proposal_reference_price ?? entry?.reference_price
  return {
    ...entry,
    ...analysis,
    id: entry.id,
    school,
    packet,
    messages: threadMessages?.length ? threadMessages.slice() : Array.isArray(answer?.messages) ? answer.messages : [],
    reference_price: packet?.reference_price ?? entry?.reference_price,
    answerReferencePrice: answerReferencePrice(packet, fallback),
    timeframe: packet?.timeframe ?? entry?.timeframe,
    viewed_at: answer?.viewed_at ?? entry?.viewed_at,
    loaded: true,
  }
}
