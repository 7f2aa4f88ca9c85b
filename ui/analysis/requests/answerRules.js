// Checking an analyze answer against its request, and the values read from it.
import { isAnalysisTimeframe, isJointSchool, periodLabel } from './views.js'

export const MISMATCH_MESSAGE = '报告与当前盘面不一致，请重试'

export function positivePrice(value) {
  if (value === null || value === undefined || value === '') return null
  const number = Number(value)
  return Number.isFinite(number) && number > 0 ? number : null
}

export function answerReferencePrice(packet, fallback) {
  return positivePrice(packet?.execution_price) ?? positivePrice(packet?.reference_price) ?? positivePrice(fallback)
}

// The timeframe the answer was computed on; throws the mismatch error when it does not fit the request.
export function resolvedTimeframe(answer, request) {
  const packet = answer?.packet ?? {}
  let resolved = packet.timeframe || request.timeframe
  if (isJointSchool(request.school) && packet.analysis_scope === 'multi_timeframe') resolved = request.timeframe
  const mismatch =
    !isAnalysisTimeframe(resolved) ||
    (packet.symbol && packet.symbol !== request.symbol) ||
    (packet.school && packet.school !== request.school)
  if (mismatch) {
    const error = new Error(MISMATCH_MESSAGE)
    error.code = 'VIEW_MISMATCH'
    throw error
  }
  return resolved
}

export function initialSide(analysis) {
  const preferred = analysis?.current_plan?.preferred_side
  if (preferred === 'long' || preferred === 'short') return preferred
  const long = analysis?.plans?.long
  if (long && (long.direction !== 'NO_TRADE' || long.source_structure_id)) return 'long'
  return 'short'
}

export function periodSelectionText(packet) {
  const selection = packet?.period_selection
  if (!selection?.reason) return ''
  if (selection.changed === true) {
    return `${periodLabel(selection.requested)}暂无合适结构，已采用${periodLabel(selection.resolved)}解盘`
  }
  return '已检查其他周期，暂未找到合适结构'
}

// "2026/3/7 09:05" in local time; an invalid time gives "".
export function formatAnalysisTime(value) {
  const date = new Date(value)
  if (value === null || value === undefined || value === '' || Number.isNaN(date.getTime())) return ''
  const pad = (n) => String(n).padStart(2, '0')
  return `${date.getFullYear()}/${date.getMonth() + 1}/${date.getDate()} ${pad(date.getHours())}:${pad(date.getMinutes())}`
}
